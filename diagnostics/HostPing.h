#pragma once

#include <string>

#include "HostPingStatistics.h"
#include "IpAddress.h"

class CommandHost;
struct PingOptions;

// Four echoes to `destination`, one second apart, each waiting options.hostPingTimeout, with
// the header before and the statistics block after. Esc does not shorten it. `address` is the
// destination as the lines name it (an unset destination: the text inet_addr reads, pinged as
// typed); `hostPart` is what was typed, named in the header when it was a name.
HostPingCounters RunHostPing(const std::string& address, const IpAddress& destination,
                             bool inputIsName, const std::string& hostPart,
                             const PingOptions& options, CommandHost& host);

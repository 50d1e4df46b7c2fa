#pragma once

#include <string>

#include "HostPingStatistics.h"

class CommandHost;
struct PingOptions;

// Four echoes to `address`, one second apart, each waiting options.hostPingTimeout, with the
// header before and the statistics block after. Esc does not shorten it. `hostPart` is what
// was typed, named in the header when it was a name.
HostPingCounters RunHostPing(const std::string& address, bool inputIsName,
                             const std::string& hostPart, const PingOptions& options,
                             CommandHost& host);

#pragma once

#include <cstdint>
#include <string>

#include "IdIcmpReply.h"

class CommandHost;
struct HostPingCounters;
struct PingOptions;

// The result of one host-ping echo to `address` (waited for `receiveTimeout` ms): a reply, a
// late answer or a timeout, with its sound and its counters; its line is the host's to write.
void WriteHostReply(CommandHost& host, const PingOptions& options, HostPingCounters& counters,
                    const std::string& address, int32_t receiveTimeout, const TReplyStatus& reply);

// The scan listing's result for `address` when its answer is a timely echo reply; true when
// it was listed.
bool ListScanReply(CommandHost& host, const PingOptions& options, const std::string& address,
                   int32_t receiveTimeout, const TReplyStatus& reply);

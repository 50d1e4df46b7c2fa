#pragma once

#include <cstdint>
#include <string>

class CommandHost;

// After Ping raised: the window's client is freed and a fresh one takes its place, set up
// as the layout sets the original (buffer 8192, port 0, ICMP) with the given timeout and
// the address being pinged. Hold no reference to the old client across this call.
void ReplaceIcmpClient(CommandHost& host, int32_t receiveTimeout, const std::string& address);

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The counters of one host ping, local to its run.
struct HostPingCounters {
    int32_t echoCount = 4;
    int32_t replyCount = 0;
    int32_t minRoundTrip = 10000;
    int32_t maxRoundTrip = 0;
    int32_t totalRoundTrip = 0;
};

// Whole percent of echoes lost: 0 when all came back, 100 when none did, otherwise
// (1 - replies / echoes) x 100 rounded to the nearest integer, a half to the even one.
int32_t PacketLossPercent(int32_t replyCount, int32_t echoCount);

// The statistics block of a host ping (after its empty line) for `address`.
std::vector<std::string> HostPingStatisticsLines(const std::string& address,
                                                 const HostPingCounters& counters);

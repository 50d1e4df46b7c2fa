#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole percent of echoes lost: 0 when all came back, 100 when none did, otherwise
// (1 - replies / echoes) x 100 rounded to the nearest integer, a half to the even one.
int32_t PacketLossPercent(int32_t replyCount, int32_t echoCount);

// The statistics block of a host ping (after its empty line) for `address`, from the run
// state's counters.
std::vector<std::string> HostPingStatisticsLines(const std::string& address);

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AlertRules.h"

inline constexpr int64_t kMinMonitorIntervalMs = 100;
inline constexpr int64_t kMaxMonitorIntervalMs = 3'600'000;
inline constexpr int64_t kDefaultMonitorIntervalMs = 1000;

// What a monitor does: the hosts as typed (names, IPv4 and IPv6), how often each is pinged,
// how many rounds (0: until stopped), how long an answer may take, and when states change.
struct MonitorOptions {
    std::vector<std::string> hosts;
    int64_t intervalMs = kDefaultMonitorIntervalMs; // kMinMonitorIntervalMs..kMaxMonitorIntervalMs
    uint64_t rounds = 0;
    int32_t timeoutMs = 1000;
    AlertRules rules;
    // A name that does not resolve is looked up again after this, doubling up to the most.
    int64_t lookupRetryFirstMs = 5'000;
    int64_t lookupRetryMostMs = 300'000;
};

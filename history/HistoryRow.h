#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One exported row; a raw sample is a row with spanS 0 and sent 1.
struct HistoryRow {
    std::string host;    // as the user typed it
    std::string address; // numeric
    int64_t timeMs = 0;  // Unix ms: the sample's send time, or the roll-up's first minute
    int32_t spanS = 0;   // 0: one sample; 60: a minute roll-up
    int32_t sent = 1;
    int32_t lost = 0;
    std::optional<double> rttMs;                  // the sample's round trip; a roll-up's average
    std::optional<double> minMs, maxMs, stddevMs; // roll-ups: the latency band
};

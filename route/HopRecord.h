#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LatencyStatistics.h"
#include "SampleRing.h"

// One probe's result in a hop's history: its round, its latency (negative when lost) and
// which of the hop's addresses answered.
struct HopSample {
    uint32_t round = 0;
    float ms = -1;
    int16_t address = -1; // index into HopRecord::addresses; -1 when lost

    bool Lost() const { return ms < 0; }
};

// An address seen at a hop (several when the path changes), with its name once known.
struct HopAddress {
    std::string address;
    std::string name;
    uint64_t replies = 0;
};

// Everything known about one hop of the path.
struct HopRecord {
    explicit HopRecord(int number, size_t historyCapacity)
        : hop(number), history(historyCapacity) {}

    int hop;
    uint64_t sent = 0; // probes sent to it, answered or not, settled or not
    LatencyStatistics stats;
    std::vector<HopAddress> addresses; // in order of first answer
    int lastAddress = -1;              // who answered last
    SampleRing<HopSample> history;

    // The address that answered last (the first seen before any), or empty.
    const HopAddress* Current() const {
        if (lastAddress >= 0)
            return &addresses[size_t(lastAddress)];
        return nullptr;
    }
};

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

// The share of a hop's probes that went unanswered, counted over rounds that have settled.
// A round settles when its slowest probe has: with a silent hop on the path that is a whole
// probe timeout later, so counting answers at once and losses at their timeout would
// understate the loss for as long as the watch runs.
struct LossTally {
    uint64_t settled = 0;
    uint64_t lost = 0;

    void Add(bool wasLost) {
        ++settled;
        lost += wasLost ? 1 : 0;
    }
    double Percent() const { return settled == 0 ? 0.0 : 100.0 * double(lost) / double(settled); }
};

// Everything known about one hop of the path.
struct HopRecord {
    explicit HopRecord(int number, size_t historyCapacity)
        : hop(number), history(historyCapacity) {}

    int hop;
    uint64_t sent = 0;                 // probes sent to it, answered or not, settled or not
    LatencyStatistics stats;           // latencies at once; its loss counts every settled probe
    LossTally loss;                    // the loss shown: rounds that have settled
    std::vector<HopAddress> addresses; // in order of first answer
    int lastAddress = -1;              // who answered last
    SampleRing<HopSample> history;

    double LossPercent() const { return loss.Percent(); }

    // The address that answered last (the first seen before any), or empty.
    const HopAddress* Current() const {
        if (lastAddress >= 0)
            return &addresses[size_t(lastAddress)];
        return nullptr;
    }
};

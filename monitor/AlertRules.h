#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "HostState.h"

// When a host's state changes: Down after `downAfter` lost probes in a row, Up again after
// `upAfter` answers in a row, Degraded while the loss over the last `degradedWindow` samples,
// or the average latency of their answers, passes its threshold. Degraded clears only once
// both are at or below the lower clearing thresholds, so that a host hovering at a threshold
// does not flap. Once judged, a host keeps each state it reaches for at least `holdSamples`
// samples and `holdMs` (a hold-down) before it changes again.
struct AlertRules {
    int downAfter = 5;
    int upAfter = 2;
    double degradedLossPercent = 20;
    double degradedLatencyMs = 500;
    int degradedWindow = 20;
    // Unset: half the loss threshold, four fifths of the latency threshold. Never above them.
    std::optional<double> clearLossPercent;
    std::optional<double> clearLatencyMs;
    int holdSamples = 0;
    int64_t holdMs = 60'000;

    double ClearLossPercent() const;
    double ClearLatencyMs() const;
};

// One host's state, fed one sample per round. Pure: no clock (the samples carry their time),
// no I/O.
class HostHealth {
public:
    explicit HostHealth(AlertRules rules = {});
    // New rules from the next sample on; the state and the samples seen are kept.
    void SetRules(AlertRules rules);

    struct Change {
        HostState from = HostState::Unknown;
        HostState to = HostState::Unknown;
        std::string detail; // why, in a few words ("5 lost in a row", "loss 25%")
    };

    // One round's sample: the round trip of its answer, or none when it was lost, and the
    // sample's time (ms on any steady line). Returns the change it made, if any.
    std::optional<Change> Observe(std::optional<double> rttMs, int64_t timeMs);

    HostState State() const { return state_; }
    // Over the samples in the window (at most the last degradedWindow).
    double LossPercent() const;
    std::optional<double> AverageMs() const;

private:
    HostState Judge(std::string& detail) const;
    bool Held(int64_t timeMs) const;

    AlertRules rules_;
    HostState state_ = HostState::Unknown;
    int lostInRow_ = 0;
    int answeredInRow_ = 0;
    std::deque<std::optional<double>> window_;
    // Since the last change between judged states: the hold-down runs from there.
    bool holding_ = false;
    int64_t changedAtMs_ = 0;
    int samplesSinceChange_ = 0;
};

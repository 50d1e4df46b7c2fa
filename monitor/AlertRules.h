#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "HostState.h"

// When a host's state changes: Down after `downAfter` lost probes in a row, Up again after
// `upAfter` answers in a row, Degraded while the loss over the last `degradedWindow` samples,
// or the average latency of their answers, passes its threshold.
struct AlertRules {
    int downAfter = 5;
    int upAfter = 2;
    double degradedLossPercent = 20;
    double degradedLatencyMs = 500;
    int degradedWindow = 20;
};

// One host's state, fed one sample per round. Pure: no clock, no I/O.
class HostHealth {
public:
    explicit HostHealth(AlertRules rules = {});

    struct Change {
        HostState from = HostState::Unknown;
        HostState to = HostState::Unknown;
        std::string detail; // why, in a few words ("5 lost in a row", "loss 25%")
    };

    // One round's sample: the round trip of its answer, or none when it was lost. Returns the
    // change it made, if any.
    std::optional<Change> Observe(std::optional<double> rttMs);

    HostState State() const { return state_; }
    // Over the samples in the window (at most the last degradedWindow).
    double LossPercent() const;
    std::optional<double> AverageMs() const;

private:
    HostState Judge(std::string& detail) const;

    AlertRules rules_;
    HostState state_ = HostState::Unknown;
    int lostInRow_ = 0;
    int answeredInRow_ = 0;
    std::deque<std::optional<double>> window_;
};

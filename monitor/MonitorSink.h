#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HostState.h"

// One host's result in one round: its round trip, or none when the probe was lost.
struct MonitorSample {
    std::string host;    // as typed
    std::string address; // numeric
    int64_t timeMs = 0;  // Unix ms of the send
    std::optional<double> rttMs;
    HostState state = HostState::Unknown; // after this sample
    // How much later than its place on the round's time line the probe went out (a round
    // that does not fit its interval, a busy machine).
    int64_t lateMs = 0;
    // Set when the probe could not be sent at all: why (the sample is a loss).
    std::string failure;
};

// Where a monitor's results go, called on the monitor's own thread.
class MonitorSink {
public:
    virtual ~MonitorSink() = default;
    virtual void HostAdded(const std::string& /*host*/, const std::string& /*address*/) {}
    // The host is not a host name or address; it is never probed.
    virtual void HostFailed(const std::string& /*host*/, const std::string& /*message*/) {}
    // The host's name did not resolve; it is looked up again in `retryInMs` (and told again
    // each time it fails) until it does, when HostAdded follows. Until then it is not probed.
    virtual void HostLookupFailed(const std::string& host, const std::string& message,
                                  int64_t /*retryInMs*/) {
        HostFailed(host, message);
    }
    // No longer monitored (MonitorControl::RemoveHost).
    virtual void HostRemoved(const std::string& /*host*/) {}
    // Every monitored host's probe of round `round` has settled; rounds settle in order.
    virtual void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) = 0;
    virtual void StateChanged(const HistoryEvent& /*event*/) {}
    // A line the user should see once that stops nothing (history kept in memory only).
    virtual void Notice(const std::string& /*message*/) {}
};

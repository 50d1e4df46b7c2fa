#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MonitorSink.h"

// One host's figures since the monitor started.
struct HostMetrics {
    std::string host;
    std::string address;
    uint64_t sent = 0;                    // probes settled
    uint64_t received = 0;                // of them answered
    std::vector<uint64_t> buckets;        // answers at most each bound of the registry's Bounds()
    double sumSeconds = 0;                // of the answers' round trips
    HostState state = HostState::Unknown; // after the latest sample
};

// How the rounds keep their pace: how late the latest round's last probe went out against its
// place on the time line, and how many rounds have been late at all.
struct RoundMetrics {
    uint64_t rounds = 0;
    uint64_t lateRounds = 0; // any probe out later than planned by a millisecond or more
    double lastLateSeconds = 0;
    double lateSecondsMax = 0;
};

// The histogram's upper bounds in seconds when none are given: fine steps from 1 to 100 ms,
// where a LAN or a continent's round trips lie and a percentile is read between two bounds,
// coarser below and above (a fraction of a millisecond to a satellite link's seconds).
const std::vector<double>& DefaultMetricsBounds();

// Bounds as `--buckets` takes them: seconds separated by commas, each above the one before,
// from 0.000001 to 3600, at most 64 of them. False with `error` set for anything else.
bool ParseMetricsBounds(const std::string& text, std::vector<double>& bounds, std::string& error);

// The counters and round-trip histogram of every monitored host. Written on the monitor's
// thread, read by the metrics server's; the lock is held only to copy.
class MetricsRegistry {
public:
    explicit MetricsRegistry(std::vector<double> bounds = DefaultMetricsBounds())
        : bounds_(std::move(bounds)) {}

    // The histogram's upper bounds in seconds (+Inf is the count), fixed for the run.
    const std::vector<double>& Bounds() const { return bounds_; }

    void AddHost(const std::string& host, const std::string& address);
    void RemoveHost(const std::string& host);
    void Observe(const MonitorSample& sample);
    std::vector<HostMetrics> Snapshot() const;
    void ObserveRound(const std::vector<MonitorSample>& samples);
    RoundMetrics RoundSnapshot() const;

private:
    const std::vector<double> bounds_;
    mutable std::mutex mutex_;
    std::vector<HostMetrics> hosts_;
    RoundMetrics rounds_;
};

// Feeds a registry from the monitor's results and passes them all on to `next`.
class MetricsSink : public MonitorSink {
public:
    MetricsSink(MetricsRegistry& registry, MonitorSink& next) : registry_(registry), next_(next) {}

    void HostAdded(const std::string& host, const std::string& address) override;
    void HostFailed(const std::string& host, const std::string& message) override;
    void HostLookupFailed(const std::string& host, const std::string& message,
                          int64_t retryInMs) override;
    void HostRemoved(const std::string& host) override;
    void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) override;
    void StateChanged(const HistoryEvent& event) override;
    void Notice(const std::string& message) override;

private:
    MetricsRegistry& registry_;
    MonitorSink& next_;
};

#include "MetricsRegistry.h"

#include <algorithm>

const std::vector<double>& MetricsRegistry::Bounds() {
    // From a LAN's fraction of a millisecond to a satellite link's seconds.
    static const std::vector<double> bounds = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05,
                                               0.1,    0.2,   0.5,   1,     2,    5};
    return bounds;
}

void MetricsRegistry::AddHost(const std::string& host, const std::string& address) {
    std::lock_guard lock(mutex_);
    for (const auto& h : hosts_)
        if (h.host == host)
            return;
    HostMetrics metrics;
    metrics.host = host;
    metrics.address = address;
    metrics.buckets.assign(Bounds().size(), 0);
    hosts_.push_back(std::move(metrics));
}

void MetricsRegistry::RemoveHost(const std::string& host) {
    std::lock_guard lock(mutex_);
    std::erase_if(hosts_, [&](const HostMetrics& h) { return h.host == host; });
}

void MetricsRegistry::Observe(const MonitorSample& sample) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(hosts_.begin(), hosts_.end(),
                           [&](const HostMetrics& h) { return h.host == sample.host; });
    if (it == hosts_.end())
        return;
    ++it->sent;
    it->up = sample.state == HostState::Up || sample.state == HostState::Degraded;
    if (!sample.rttMs)
        return;
    ++it->received;
    const double seconds = *sample.rttMs / 1000.0;
    it->sumSeconds += seconds;
    const auto& bounds = Bounds();
    for (size_t i = 0; i < bounds.size(); ++i)
        if (seconds <= bounds[i])
            ++it->buckets[i];
}

std::vector<HostMetrics> MetricsRegistry::Snapshot() const {
    std::lock_guard lock(mutex_);
    return hosts_;
}

void MetricsRegistry::ObserveRound(const std::vector<MonitorSample>& samples) {
    int64_t lateMs = 0;
    for (const auto& sample : samples)
        lateMs = std::max(lateMs, sample.lateMs);
    std::lock_guard lock(mutex_);
    ++rounds_.rounds;
    if (lateMs > 0)
        ++rounds_.lateRounds;
    rounds_.lastLateSeconds = double(lateMs) / 1000.0;
    rounds_.lateSecondsMax = std::max(rounds_.lateSecondsMax, rounds_.lastLateSeconds);
}

RoundMetrics MetricsRegistry::RoundSnapshot() const {
    std::lock_guard lock(mutex_);
    return rounds_;
}

void MetricsSink::HostAdded(const std::string& host, const std::string& address) {
    registry_.AddHost(host, address);
    next_.HostAdded(host, address);
}

void MetricsSink::HostFailed(const std::string& host, const std::string& message) {
    next_.HostFailed(host, message);
}

void MetricsSink::HostLookupFailed(const std::string& host, const std::string& message,
                                   int64_t retryInMs) {
    next_.HostLookupFailed(host, message, retryInMs);
}

void MetricsSink::HostRemoved(const std::string& host) {
    registry_.RemoveHost(host);
    next_.HostRemoved(host);
}

void MetricsSink::RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) {
    for (const auto& sample : samples)
        registry_.Observe(sample);
    registry_.ObserveRound(samples);
    next_.RoundSettled(round, samples);
}

void MetricsSink::StateChanged(const HistoryEvent& event) {
    next_.StateChanged(event);
}

void MetricsSink::Notice(const std::string& message) {
    next_.Notice(message);
}

/*
 * Keeps per-host probe counters, a cumulative round-trip histogram and round pacing figures behind
 * one mutex, and parses histogram bounds from text. MetricsSink is the write path: each settled
 * round feeds every sample to Observe and then calls ObserveRound. Host additions and removals add
 * or drop the host's entry, and every call is then forwarded unchanged to the next sink. Readers
 * get copies through Snapshot and RoundSnapshot.
 */
#include "MetricsRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

const std::vector<double>& DefaultMetricsBounds() {
    static const std::vector<double> bounds = {
        0.0005, 0.001, 0.0015, 0.002, 0.003, 0.004, 0.005, 0.0075, 0.01, 0.0125,
        0.015,  0.02,  0.025,  0.03,  0.035, 0.04,  0.05,  0.06,   0.07, 0.08,
        0.1,    0.15,  0.2,    0.3,   0.5,   0.75,  1,     2,      5};
    return bounds;
}

bool ParseMetricsBounds(const std::string& text, std::vector<double>& bounds, std::string& error) {
    constexpr size_t kMost = 64;
    // error is set first so that every early false return leaves it filled; it is cleared only on
    // success.
    error = "--buckets needs seconds separated by commas, each above the one before, from "
            "0.000001 to 3600 (at most 64)";
    std::vector<double> read;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Plain decimals only: no sign, exponent, hexadecimal, "inf" or "nan".
        if (item.empty() || item.find_first_not_of("0123456789.") != std::string::npos ||
            item.find('.') != item.rfind('.') || item == ".")
            return false;
        // errno is reset because strtod reports overflow only through it.
        errno = 0;
        const double value = std::strtod(item.c_str(), nullptr);
        // A 65th item fails because read is already full. "0.5,0.5" fails on its second item,
        // which is not above the first.
        if (errno != 0 || !std::isfinite(value) || value < 0.000001 || value > 3600 ||
            (!read.empty() && value <= read.back()) || read.size() == kMost)
            return false;
        read.push_back(value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // bounds is replaced only after every item passed, so a failed parse leaves it untouched.
    bounds = std::move(read);
    error.clear();
    return true;
}

void MetricsRegistry::AddHost(const std::string& host, const std::string& address) {
    std::lock_guard lock(mutex_);
    // A host name already present is ignored, keeping its first address and its counts.
    for (const auto& h : hosts_)
        if (h.host == host)
            return;
    HostMetrics metrics;
    metrics.host = host;
    metrics.address = address;
    // One counter per bound. Answers above the last bound are counted only in received, which is
    // what +Inf reports.
    metrics.buckets.assign(bounds_.size(), 0);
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
    // Samples for hosts never added, or already removed, are dropped.
    if (it == hosts_.end())
        return;
    ++it->sent;
    it->state = sample.state;
    // A lost probe counts as sent and updates the state, but adds nothing to the sum or the
    // buckets.
    if (!sample.rttMs)
        return;
    ++it->received;
    const double seconds = *sample.rttMs / 1000.0;
    it->sumSeconds += seconds;
    // The buckets are cumulative: every bound at or above the round trip is incremented. With the
    // default bounds, 12 ms (0.012 s) raises 0.0125 and every bound above it.
    for (size_t i = 0; i < bounds_.size(); ++i)
        if (seconds <= bounds_[i])
            ++it->buckets[i];
}

std::vector<HostMetrics> MetricsRegistry::Snapshot() const {
    std::lock_guard lock(mutex_);
    return hosts_;
}

void MetricsRegistry::ObserveRound(const std::vector<MonitorSample>& samples) {
    // The round's lateness is the largest of its samples' and is computed before the lock is
    // taken; an empty round counts as on time.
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
    // Failures, lookup failures, state changes and notices leave the registry untouched and are
    // only passed on.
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
    // The samples go in before the round figures, and both before the next sink sees the round.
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

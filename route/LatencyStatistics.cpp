/*
 * Keeps running latency figures for one hop. AddReply updates the Welford mean and square sum, the
 * best, worst and last values and the sum of jumps between replies; AddLoss only counts. Each
 * getter returns nullopt before any reply.
 */
#include "LatencyStatistics.h"

#include <algorithm>
#include <cmath>

void LatencyStatistics::AddReply(double ms) {
    // Losses leave last_ as it was, so the jump is measured against the previous answer, across
    // any gap.
    if (last_)
        jitterSum_ += std::fabs(ms - *last_);
    ++received_;
    // Welford's update keeps the variance exact over long runs without storing samples.
    const double delta = ms - mean_;
    mean_ += delta / double(received_);
    // Replies of 10 then 20: mean 10, then delta 10, mean 15, squares 10 × 5 = 50, giving a
    // deviation of √50 ≈ 7.07.
    squares_ += delta * (ms - mean_);
    best_ = received_ == 1 ? ms : std::min(best_, ms);
    worst_ = received_ == 1 ? ms : std::max(worst_, ms);
    last_ = ms;
}

void LatencyStatistics::AddLoss() {
    ++lost_;
}

double LatencyStatistics::LossPercent() const {
    return Settled() == 0 ? 0.0 : 100.0 * double(lost_) / double(Settled());
}

std::optional<double> LatencyStatistics::Average() const {
    if (received_ == 0)
        return std::nullopt;
    return mean_;
}

std::optional<double> LatencyStatistics::Best() const {
    if (received_ == 0)
        return std::nullopt;
    return best_;
}

std::optional<double> LatencyStatistics::Worst() const {
    if (received_ == 0)
        return std::nullopt;
    return worst_;
}

std::optional<double> LatencyStatistics::StandardDeviation() const {
    if (received_ == 0)
        return std::nullopt;
    if (received_ == 1)
        return 0.0;
    // max guards against a slightly negative sum left by rounding.
    return std::sqrt(std::max(0.0, squares_ / double(received_ - 1)));
}

std::optional<double> LatencyStatistics::Jitter() const {
    if (received_ == 0)
        return std::nullopt;
    if (received_ == 1)
        return 0.0;
    return jitterSum_ / double(received_ - 1);
}

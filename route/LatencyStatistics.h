#pragma once

#include <cstdint>
#include <optional>

// Loss and latency figures of one hop, kept as running sums so that each probe costs the same
// however long the watch runs. Loss counts settled probes only: one still in flight is
// neither lost nor answered.
class LatencyStatistics {
public:
    void AddReply(double ms);
    void AddLoss();
    void Reset() { *this = LatencyStatistics{}; }

    uint64_t Received() const { return received_; }
    uint64_t Lost() const { return lost_; }
    uint64_t Settled() const { return received_ + lost_; }
    // Percentage of settled probes that got no answer; 0 before any settled.
    double LossPercent() const;
    // Empty before the first answer.
    std::optional<double> Last() const { return last_; }
    std::optional<double> Average() const;
    std::optional<double> Best() const;
    std::optional<double> Worst() const;
    // Sample standard deviation (n - 1); 0 with a single answer.
    std::optional<double> StandardDeviation() const;
    // Mean of the absolute differences of successive answers' latencies; 0 with a single one.
    std::optional<double> Jitter() const;

private:
    uint64_t received_ = 0;
    uint64_t lost_ = 0;
    std::optional<double> last_;
    double mean_ = 0;
    double squares_ = 0; // sum of squared differences from the mean (Welford)
    double best_ = 0;
    double worst_ = 0;
    double jitterSum_ = 0;
};

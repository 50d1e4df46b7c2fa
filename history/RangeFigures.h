#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "HistoryRow.h"

// Figures over a run of history rows, raw samples and minute roll-ups alike (the chosen range
// of one host): what the table shows and the chart's text equivalent reads.
struct RangeFigures {
    int64_t sent = 0;
    int64_t lost = 0;
    std::optional<double> last, average, minimum, maximum;
    // Mean absolute difference of successive answers (of successive minutes' averages where
    // only roll-ups are kept).
    std::optional<double> jitter;
    double LossPercent() const { return sent > 0 ? 100.0 * double(lost) / double(sent) : 0; }
};
RangeFigures SummariseRows(const std::vector<HistoryRow>& rows);

// The same figures summed one row at a time, as rows are read from the store.
class RowFigures {
public:
    void Add(const HistoryRow& row);
    RangeFigures Figures() const;

private:
    RangeFigures f_; // counts, extremes and the last answer so far
    double sum_ = 0, jitterSum_ = 0;
    int64_t answered_ = 0, jitterCount_ = 0;
};

// One raw sample as the window keeps it in memory: 16 bytes, an hour of 100 hosts at 0.1 s
// is some 60 MB.
struct CompactSample {
    int64_t timeMs = 0;
    float rttMs = -1; // negative: lost
    bool Answered() const { return rttMs >= 0; }
};
using SampleLog = std::deque<CompactSample>; // in time order

// The figures of a range that slides over a host's sample log, kept up to date as samples
// arrive and leave it rather than summed again over the whole range each time; they equal
// SummariseRows over the same samples. Holds no samples of its own: it reads the log it is
// given, and is told how many samples were appended since last time.
class RunningFigures {
public:
    // Takes in the last `appended` samples of `log` and lets go of those before `fromMs`. Where
    // the log dropped samples still in the range, it starts over from what the log holds.
    void Advance(const SampleLog& log, size_t appended, int64_t fromMs);
    void Reset() { *this = RunningFigures(); }
    RangeFigures Figures() const;

private:
    struct Extreme {
        int64_t timeMs;
        double ms;
    };
    size_t count_ = 0; // the log's last count_ samples are in the range
    int64_t sent_ = 0, lost_ = 0, answered_ = 0;
    double sum_ = 0, jitterSum_ = 0;
    int64_t jitterCount_ = 0;
    std::optional<double> last_;
    // Candidates for the range's minimum and maximum, oldest first: each is the least (most)
    // of what came after it.
    std::deque<Extreme> lows_, highs_;
};

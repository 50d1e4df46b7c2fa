/*
 * Computes sent, lost, last, average, extremes and jitter over history rows in two ways.
 * RowFigures accumulates row by row (SummariseRows loops it over a vector). RunningFigures keeps
 * the figures of a window sliding over a SampleLog: it adds newly appended samples at the tail and
 * removes samples older than fromMs from the head. Its minimum and maximum come from two monotonic
 * deques, so neither is found by rescanning the window.
 */
#include "RangeFigures.h"

#include <algorithm>
#include <cmath>

void RowFigures::Add(const HistoryRow& row) {
    f_.sent += row.sent;
    f_.lost += row.lost;
    if (!row.rttMs)
        return;
    // The average is weighted by answers: a minute roll-up with 60 sent, 0 lost and rtt 20 weighs
    // 60, while a row whose answers come out at 0 still weighs 1.
    const int64_t answers = std::max<int64_t>(1, row.sent - row.lost);
    // Raw samples carry no minimum or maximum, so their rtt stands for both.
    const double low = row.minMs.value_or(*row.rttMs);
    const double high = row.maxMs.value_or(*row.rttMs);
    sum_ += *row.rttMs * double(answers);
    answered_ += answers;
    f_.minimum = f_.minimum ? std::min(*f_.minimum, low) : low;
    f_.maximum = f_.maximum ? std::max(*f_.maximum, high) : high;
    if (f_.last) {
        jitterSum_ += std::fabs(*row.rttMs - *f_.last);
        ++jitterCount_;
    }
    f_.last = *row.rttMs;
}

RangeFigures RowFigures::Figures() const {
    RangeFigures f = f_;
    if (answered_ > 0)
        f.average = sum_ / double(answered_);
    if (jitterCount_ > 0)
        f.jitter = jitterSum_ / double(jitterCount_);
    return f;
}

RangeFigures SummariseRows(const std::vector<HistoryRow>& rows) {
    RowFigures figures;
    for (const HistoryRow& row : rows)
        figures.Add(row);
    return figures.Figures();
}

void RunningFigures::Advance(const SampleLog& log, size_t appended, int64_t fromMs) {
    appended = std::min(appended, log.size());
    // Example: a log of 100 with 10 appended held 90 samples before; a count_ of 95 means 5
    // counted samples were dropped.
    if (count_ > log.size() - appended) {
        // The log let go of samples still counted (a jump in time): start over from what it
        // holds.
        Reset();
        appended = log.size();
    }
    const size_t firstNew = log.size() - appended;
    for (size_t i = firstNew; i < log.size(); ++i) {
        const CompactSample& s = log[i];
        ++count_;
        ++sent_;
        if (!s.Answered()) {
            ++lost_;
            continue;
        }
        const double ms = double(s.rttMs);
        if (last_) {
            jitterSum_ += std::fabs(ms - *last_);
            ++jitterCount_;
        }
        last_ = ms;
        ++answered_;
        sum_ += ms;
        // Lows greater than or equal to the new answer can never again be the minimum. Example:
        // lows 5, 8 with a new 6 become 5, 6, so the front stays the least in range.
        while (!lows_.empty() && lows_.back().ms >= ms)
            lows_.pop_back();
        lows_.push_back({s.timeMs, ms});
        while (!highs_.empty() && highs_.back().ms <= ms)
            highs_.pop_back();
        highs_.push_back({s.timeMs, ms});
    }
    // Leaves in log order, oldest first, while the oldest counted sample is before fromMs.
    while (count_ > 0 && log[log.size() - count_].timeMs < fromMs) {
        const size_t at = log.size() - count_;
        const CompactSample& s = log[at];
        --count_;
        --sent_;
        if (!s.Answered()) {
            --lost_;
            continue;
        }
        const double ms = double(s.rttMs);
        --answered_;
        sum_ -= ms;
        // Its difference to the next answer in the range leaves the jitter.
        for (size_t next = at + 1; next < log.size(); ++next)
            if (log[next].Answered()) {
                jitterSum_ -= std::fabs(double(log[next].rttMs) - ms);
                --jitterCount_;
                break;
            }
        // With no answers left, the sums are zeroed rather than left with the remainder of
        // repeated subtraction.
        if (answered_ == 0) {
            last_.reset();
            sum_ = jitterSum_ = 0; // no rounding left behind
            jitterCount_ = 0;
        }
        while (!lows_.empty() && lows_.front().timeMs < fromMs)
            lows_.pop_front();
        while (!highs_.empty() && highs_.front().timeMs < fromMs)
            highs_.pop_front();
    }
}

RangeFigures RunningFigures::Figures() const {
    RangeFigures f;
    f.sent = sent_;
    f.lost = lost_;
    f.last = last_;
    if (answered_ > 0) {
        f.average = sum_ / double(answered_);
        // Whenever answered_ is positive, the latest answer is still in both deques, because pops
        // at the back keep the newest and pops at the front take only times before fromMs.
        f.minimum = lows_.front().ms;
        f.maximum = highs_.front().ms;
    }
    if (jitterCount_ > 0)
        f.jitter = jitterSum_ / double(jitterCount_);
    return f;
}

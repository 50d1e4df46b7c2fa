#include "MonitorFigures.h"

#include <algorithm>
#include <cctype>
#include <cmath>

RangeFigures SummariseRows(const std::vector<HistoryRow>& rows) {
    RangeFigures f;
    double sum = 0;
    int64_t answered = 0;
    double jitterSum = 0;
    int64_t jitterCount = 0;
    std::optional<double> previous;
    for (const HistoryRow& row : rows) {
        f.sent += row.sent;
        f.lost += row.lost;
        if (!row.rttMs)
            continue;
        const int64_t answers = std::max<int64_t>(1, row.sent - row.lost);
        const double low = row.minMs.value_or(*row.rttMs);
        const double high = row.maxMs.value_or(*row.rttMs);
        sum += *row.rttMs * double(answers);
        answered += answers;
        f.minimum = f.minimum ? std::min(*f.minimum, low) : low;
        f.maximum = f.maximum ? std::max(*f.maximum, high) : high;
        f.last = *row.rttMs;
        if (previous) {
            jitterSum += std::fabs(*row.rttMs - *previous);
            ++jitterCount;
        }
        previous = row.rttMs;
    }
    if (answered > 0)
        f.average = sum / double(answered);
    if (jitterCount > 0)
        f.jitter = jitterSum / double(jitterCount);
    return f;
}

namespace {

size_t ColumnOf(int64_t timeMs, int64_t fromMs, double span, size_t columns) {
    return std::min<size_t>(size_t(double(timeMs - fromMs) * double(columns) / span), columns - 1);
}

void AddAnswers(ChartColumn& column, int64_t answers, double average, double low, double high) {
    if (column.answered == 0) {
        column.minimum = low;
        column.maximum = high;
    } else {
        column.minimum = std::min(column.minimum, low);
        column.maximum = std::max(column.maximum, high);
    }
    column.answered += answers;
    column.sum += average * double(answers);
}

} // namespace

void DecimateRowsInto(const std::vector<HistoryRow>& rows, int64_t fromMs, int64_t toMs,
                      std::vector<ChartColumn>& out) {
    if (out.empty() || toMs <= fromMs)
        return;
    const double span = double(toMs - fromMs);
    for (const HistoryRow& row : rows) {
        if (row.timeMs < fromMs || row.timeMs >= toMs)
            continue;
        ChartColumn& column = out[ColumnOf(row.timeMs, fromMs, span, out.size())];
        column.sent += row.sent;
        column.lost += row.lost;
        if (!row.rttMs)
            continue;
        AddAnswers(column, std::max<int64_t>(1, row.sent - row.lost), *row.rttMs,
                   row.minMs.value_or(*row.rttMs), row.maxMs.value_or(*row.rttMs));
    }
}

std::vector<ChartColumn> DecimateRows(const std::vector<HistoryRow>& rows, int64_t fromMs,
                                      int64_t toMs, int columns) {
    std::vector<ChartColumn> out(size_t(std::max(0, columns)));
    DecimateRowsInto(rows, fromMs, toMs, out);
    return out;
}

std::vector<ChartColumn> DecimateSamples(const SampleLog& log, int64_t fromMs, int64_t toMs,
                                         int columns) {
    std::vector<ChartColumn> out(size_t(std::max(0, columns)));
    if (out.empty() || toMs <= fromMs)
        return out;
    const double span = double(toMs - fromMs);
    auto it = std::lower_bound(log.begin(), log.end(), fromMs,
                               [](const CompactSample& s, int64_t t) { return s.timeMs < t; });
    for (; it != log.end() && it->timeMs < toMs; ++it) {
        ChartColumn& column = out[ColumnOf(it->timeMs, fromMs, span, out.size())];
        ++column.sent;
        if (!it->Answered()) {
            ++column.lost;
            continue;
        }
        const double ms = double(it->rttMs);
        AddAnswers(column, 1, ms, ms, ms);
    }
    return out;
}

void RunningFigures::Advance(const SampleLog& log, size_t appended, int64_t fromMs) {
    appended = std::min(appended, log.size());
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
        while (!lows_.empty() && lows_.back().ms >= ms)
            lows_.pop_back();
        lows_.push_back({s.timeMs, ms});
        while (!highs_.empty() && highs_.back().ms <= ms)
            highs_.pop_back();
        highs_.push_back({s.timeMs, ms});
    }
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
        f.minimum = lows_.front().ms;
        f.maximum = highs_.front().ms;
    }
    if (jitterCount_ > 0)
        f.jitter = jitterSum_ / double(jitterCount_);
    return f;
}

std::string FormatSpan(int64_t ms) {
    const int64_t s = std::max<int64_t>(0, ms / 1000);
    if (s < 60)
        return std::to_string(s) + " s";
    if (s < 3600)
        return std::to_string(s / 60) + " min";
    if (s < 86400) {
        const int64_t minutes = (s % 3600) / 60;
        return std::to_string(s / 3600) + " h" +
               (minutes ? " " + std::to_string(minutes) + " min" : std::string());
    }
    const int64_t hours = (s % 86400) / 3600;
    return std::to_string(s / 86400) + " d" +
           (hours ? " " + std::to_string(hours) + " h" : std::string());
}

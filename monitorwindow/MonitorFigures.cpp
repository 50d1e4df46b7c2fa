/*
 * Reduces a time range to one column per pixel, from history rows or straight from an in-memory
 * sample log, and formats spans for the table. Both decimators place times with the same
 * proportional rule and fold answers into a weighted sum, a minimum and a maximum.
 * DecimateRowsInto adds into the columns it is handed rather than clearing them, so rows and
 * samples can be merged into one vector.
 */
#include "MonitorFigures.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Clamped to the last column: from 0 over 1000 ms with 4 columns, 999 ms gives 3.996, so column 3.
// Callers pass only times at or after fromMs and a nonzero column count.
size_t ColumnOf(int64_t timeMs, int64_t fromMs, double span, size_t columns) {
    return std::min<size_t>(size_t(double(timeMs - fromMs) * double(columns) / span), columns - 1);
}

// The first answers seed the minimum and maximum; otherwise the zero defaults would pin the
// minimum at 0. The sum is weighted by the number of answers, so 2 answers at 10 ms and 1 at 40 ms
// give 60 / 3 = 20 ms.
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
        // A row without a round trip still counts its sent and lost probes, but it adds no
        // answers.
        if (!row.rttMs)
            continue;
        // Each row counts as at least one answer, so a row that has a round trip but counts all
        // its probes as lost still weighs once. A missing minimum or maximum falls back to the
        // row's average.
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
    // lower_bound needs the log to be in time order. The loop then visits only the samples in
    // [fromMs, toMs).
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

// Each unit is truncated, not rounded: 12 000 000 ms is 12 000 s, which reads 3 h 20 min. Negative
// spans read 0 s.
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

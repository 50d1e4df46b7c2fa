#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The rows of one pixel column of the chart: what decimation keeps of however many rows
// fall into it.
struct ChartColumn {
    int64_t sent = 0;
    int64_t lost = 0;
    int64_t answered = 0;
    double sum = 0; // of the answers' round trips
    double minimum = 0, maximum = 0;
    bool HasAnswer() const { return answered > 0; }
    double Average() const { return answered > 0 ? sum / double(answered) : 0; }
};
// One column per pixel over [fromMs, toMs): each row goes to the column its time falls in
// (rows outside are left out).
std::vector<ChartColumn> DecimateRows(const std::vector<HistoryRow>& rows, int64_t fromMs,
                                      int64_t toMs, int columns);

// The host box's text: names and addresses separated by spaces, commas or line breaks (a
// pasted list), each once, in order.
std::vector<std::string> SplitHostList(const std::string& text);

// A time span for the table: "45 s", "12 min", "3 h 20 min", "2 d 5 h".
std::string FormatSpan(int64_t ms);

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "HistoryRow.h"
#include "RangeFigures.h"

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
    bool operator==(const ChartColumn&) const = default;
};
// One column per pixel over [fromMs, toMs): each row goes to the column its time falls in
// (rows outside are left out).
std::vector<ChartColumn> DecimateRows(const std::vector<HistoryRow>& rows, int64_t fromMs,
                                      int64_t toMs, int columns);

// The same for raw samples, straight from the log (no rows built).
std::vector<ChartColumn> DecimateSamples(const SampleLog& log, int64_t fromMs, int64_t toMs,
                                         int columns);
// Adds the rows' columns over [fromMs, toMs) into `out`, as DecimateRows makes them.
void DecimateRowsInto(const std::vector<HistoryRow>& rows, int64_t fromMs, int64_t toMs,
                      std::vector<ChartColumn>& out);

// A time span for the table: "45 s", "12 min", "3 h 20 min", "2 d 5 h".
std::string FormatSpan(int64_t ms);

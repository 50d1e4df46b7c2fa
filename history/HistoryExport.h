#pragma once

#include "HistoryRow.h"
#include "RangeFigures.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The one schema for `sondrel-cli history` and the monitor window's export. Fields:
// host,address,time,span_s,sent,lost,rtt_ms,min_ms,max_ms,stddev_ms; time is ISO 8601 UTC with
// milliseconds; a missing value is empty in CSV and null in JSON.
void WriteHistoryCsv(std::ostream& out, const std::vector<HistoryRow>& rows);  // header + rows
void WriteHistoryJson(std::ostream& out, const std::vector<HistoryRow>& rows); // one per line
// The same a row at a time, for rows printed as they are read.
void WriteHistoryCsvHeader(std::ostream& out);
void WriteHistoryCsvRow(std::ostream& out, const HistoryRow& row);
void WriteHistoryJsonRow(std::ostream& out, const HistoryRow& row);

// 2026-12-15T01:02:03.456Z
std::string FormatHistoryTime(int64_t timeMs);

// The figures of one host over the range shown, after its rows: a line for people ("Sent 18,
// lost 6 (33.3 % loss); last 2.500 ms, average ..."; "-" where there is no answer) and, for
// programs, one JSON object of "type":"summary" with the range's times, its counts,
// loss_percent, last_ms, avg_ms, min_ms, max_ms and jitter_ms (null where there is no answer).
std::string HistoryFiguresLine(const RangeFigures& figures);
void WriteHistoryFiguresJson(std::ostream& out, const std::string& host, int64_t fromMs,
                             int64_t toMs, const RangeFigures& figures);

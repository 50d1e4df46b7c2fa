#pragma once

#include "HistoryRow.h"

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

#pragma once

#include <ostream>
#include <string>

#include "RouteTable.h"

// The one schema of a watched route, for the window's export and the console alike.
//
// JSON: one object {"target", "name", "interval_s", "rounds", "hops": [...]}; each hop an
// object as HopJson gives it, plus "history": [{"round", "ms" (null when lost), "address"}],
// oldest first.
//
// CSV: a header line, then one "hop" record per hop and, with the history, one "sample"
// record per probe kept (its latency in last_ms, empty when lost).

struct RouteExportInfo {
    std::string target;
    std::string name;
    double intervalSeconds = 1.0;
};

// Where the AS lookups are on, the hop's (or sample's) address's network: JSON adds "asn"
// (number or null), "as_name" and "as_prefix" (null when unknown) after "name"; CSV adds the
// columns asn, as_name, as_prefix at the end of every record. With them off (nullopt) the
// records are as without lookups.
using AsnColumns = std::optional<AsnInfo>;
// The columns of `address` from the table's lookups: nullopt when `on` is false.
AsnColumns AsnColumnsOf(const RouteTable& table, const std::string& address, bool on);

// One hop as one line of JSON: hop, address (the latest to answer; null for a silent hop),
// name, addresses [{address, name, replies}], loss_pct, sent, received, last_ms, avg_ms,
// best_ms, worst_ms, stdev_ms, jitter_ms (null before the first answer).
std::string HopJson(const HopRecord& hop, const AsnColumns& asn = std::nullopt);
void WriteRouteJson(std::ostream& out, const RouteTable& table, const RouteExportInfo& info,
                    bool withAsn = false);

std::string RouteCsvHeader(bool withAsn = false);
std::string HopCsvRow(const HopRecord& hop, const AsnColumns& asn = std::nullopt);
std::string SampleCsvRow(const HopRecord& hop, const HopSample& sample,
                         const AsnColumns& asn = std::nullopt);
void WriteRouteCsv(std::ostream& out, const RouteTable& table, bool withHistory = true,
                   bool withAsn = false);

// The mtr-style report: a header line, then one line per hop with its number, address (or
// "???" for a silent hop; with the AS lookups on, its network's label after it), loss %,
// sent, last, average, best, worst and standard deviation.
std::string RouteReportText(const RouteTable& table, bool withAsn = false);

// A figure in milliseconds as shown: one decimal, or "-" before any answer.
std::string FormatMs(const std::optional<double>& ms);

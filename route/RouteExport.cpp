/*
 * Turns a RouteTable into the three outputs the header describes: JSON, CSV and an mtr-style text
 * report. HopObject builds the per-hop JSON that both HopJson and WriteRouteJson use. HopCsvRow
 * and SampleCsvRow build rows whose columns match RouteCsvHeader field for field. Every string
 * from DNS goes through Text so the output is valid UTF-8, and JSON figures are rounded to three
 * decimals. AS columns come from AsnColumnsOf, which the writers call once per hop, or once per
 * sample for the CSV history.
 */
#include "RouteExport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "CsvText.h"
#include "Utf8Text.h"

namespace {

using nlohmann::ordered_json;

// Rounds to three decimals: 12.34567 becomes 12345.67, rounds to 12346, and divides back to
// 12.346.
double Rounded(double value) {
    return std::round(value * 1000.0) / 1000.0;
}

// A figure with no answer yet is an empty optional and is written as JSON null, not as zero.
ordered_json Figure(const std::optional<double>& value) {
    if (!value)
        return nullptr;
    return Rounded(*value);
}

// Names (a hop's reverse name, an AS name) come from DNS answers as bytes: each string is made
// valid UTF-8 first, its other bytes kept as "\xHH" (ValidUtf8).
ordered_json Text(const std::string& text) {
    return ordered_json(ValidUtf8(text));
}

// An empty name means none is known, so it is written as null rather than as an empty string.
ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? ordered_json(nullptr) : Text(text);
}

// Indent -1 gives one compact line, as HopJson needs. The replace handler turns any bytes that are
// still invalid UTF-8 into U+FFFD instead of throwing during the dump.
std::string Dump(const ordered_json& j, int indent = -1) {
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// With lookups off nothing is added, so the object keeps its plain shape. With lookups on, all
// three keys are written even when nothing is known.
void AddAsn(ordered_json& o, const AsnColumns& asn) {
    if (!asn)
        return;
    o["asn"] = asn->number ? ordered_json(*asn->number) : ordered_json(nullptr);
    o["as_name"] = TextOrNull(asn->name);
    o["as_prefix"] = TextOrNull(asn->prefix);
}

// address and name follow Current(), the latest address to answer; a hop that has never answered
// has none, so both are null. addresses lists every address seen, in the order first seen, with
// its reply count.
ordered_json HopObject(const HopRecord& hop, const AsnColumns& asn) {
    ordered_json o;
    o["hop"] = hop.hop;
    const HopAddress* current = hop.Current();
    o["address"] = current ? Text(current->address) : ordered_json(nullptr);
    o["name"] = TextOrNull(current ? current->name : std::string());
    AddAsn(o, asn);
    ordered_json addresses = ordered_json::array();
    for (const auto& seen : hop.addresses)
        addresses.push_back({{"address", Text(seen.address)},
                             {"name", TextOrNull(seen.name)},
                             {"replies", seen.replies}});
    o["addresses"] = addresses;
    o["loss_pct"] = Rounded(hop.LossPercent());
    o["sent"] = hop.sent;
    o["received"] = hop.stats.Received();
    o["last_ms"] = Figure(hop.stats.Last());
    o["avg_ms"] = Figure(hop.stats.Average());
    o["best_ms"] = Figure(hop.stats.Best());
    o["worst_ms"] = Figure(hop.stats.Worst());
    o["stdev_ms"] = Figure(hop.stats.StandardDeviation());
    o["jitter_ms"] = Figure(hop.stats.Jitter());
    return o;
}

// Starts with its own comma so it can be appended after the last regular column. With lookups off
// it yields nothing, which keeps the row at the header's 15 columns.
std::string AsnCsv(const AsnColumns& asn) {
    if (!asn)
        return {};
    return "," + (asn->number ? std::to_string(*asn->number) : std::string()) + "," +
           CsvField(asn->name) + "," + CsvField(asn->prefix);
}

} // namespace

// An empty address (a silent hop or a lost sample) gives an empty AsnInfo, and so does an address
// whose lookup has not ended. Either way, with lookups on every record still carries the three
// columns.
AsnColumns AsnColumnsOf(const RouteTable& table, const std::string& address, bool on) {
    if (!on)
        return std::nullopt;
    const AsnInfo* info = address.empty() ? nullptr : table.AsnOf(address);
    return info ? *info : AsnInfo{};
}

std::string HopJson(const HopRecord& hop, const AsnColumns& asn) {
    return Dump(HopObject(hop, asn));
}

// The document is written with indent 1, unlike HopJson's single line.
void WriteRouteJson(std::ostream& out, const RouteTable& table, const RouteExportInfo& info,
                    bool withAsn) {
    ordered_json root;
    root["target"] = Text(info.target);
    root["name"] = TextOrNull(info.name);
    root["interval_s"] = info.intervalSeconds;
    root["rounds"] = table.Rounds();
    ordered_json hops = ordered_json::array();
    for (const auto& hop : table.Hops()) {
        const HopAddress* current = hop.Current();
        ordered_json o =
            HopObject(hop, AsnColumnsOf(table, current ? current->address : "", withAsn));
        ordered_json history = ordered_json::array();
        // Each sample stores an index into hop.addresses rather than the address itself. A lost
        // sample has no index, so both its ms and its address are null.
        for (size_t i = 0; i < hop.history.Size(); ++i) {
            const HopSample& s = hop.history[i];
            history.push_back(
                {{"round", s.round},
                 {"ms", s.Lost() ? ordered_json(nullptr) : ordered_json(Rounded(s.ms))},
                 {"address", s.Lost() ? ordered_json(nullptr)
                                      : Text(hop.addresses[size_t(s.address)].address)}});
        }
        o["history"] = std::move(history);
        hops.push_back(std::move(o));
    }
    root["hops"] = std::move(hops);
    out << Dump(root, 1) << '\n';
}

// The ASN columns go last, so a row without them is a prefix of the same row with them.
std::string RouteCsvHeader(bool withAsn) {
    return std::string("record,hop,round,address,name,loss_pct,sent,received,last_ms,avg_ms,"
                       "best_ms,worst_ms,stdev_ms,jitter_ms,addresses") +
           (withAsn ? ",asn,as_name,as_prefix" : "");
}

// The round column is empty for a hop record. Every address the hop answered from goes into one
// field, separated by spaces.
std::string HopCsvRow(const HopRecord& hop, const AsnColumns& asn) {
    const HopAddress* current = hop.Current();
    std::string all;
    for (const auto& seen : hop.addresses)
        all += (all.empty() ? "" : " ") + seen.address;
    return "hop," + std::to_string(hop.hop) + ",," + CsvField(current ? current->address : "") +
           "," + CsvField(current ? current->name : "") + "," + CsvFigure(hop.LossPercent()) + "," +
           std::to_string(hop.sent) + "," + std::to_string(hop.stats.Received()) + "," +
           CsvFigure(hop.stats.Last()) + "," + CsvFigure(hop.stats.Average()) + "," +
           CsvFigure(hop.stats.Best()) + "," + CsvFigure(hop.stats.Worst()) + "," +
           CsvFigure(hop.stats.StandardDeviation()) + "," + CsvFigure(hop.stats.Jitter()) + "," +
           CsvField(all) + AsnCsv(asn);
}

// Columns line up with the header. The empty fields after name skip loss_pct, sent and received,
// and the latency goes into last_ms. The next six commas leave avg_ms through addresses empty.
std::string SampleCsvRow(const HopRecord& hop, const HopSample& sample, const AsnColumns& asn) {
    const HopAddress* seen = sample.Lost() ? nullptr : &hop.addresses[size_t(sample.address)];
    return "sample," + std::to_string(hop.hop) + "," + std::to_string(sample.round) + "," +
           CsvField(seen ? seen->address : "") + "," + CsvField(seen ? seen->name : "") + ",,,," +
           (sample.Lost() ? std::string() : CsvFigure(double(sample.ms))) + ",,,,,," + AsnCsv(asn);
}

// All hop records come first; then, with history, every sample hop by hop. A sample's ASN columns
// belong to the address that answered it, which can differ from the hop's current address.
void WriteRouteCsv(std::ostream& out, const RouteTable& table, bool withHistory, bool withAsn) {
    out << RouteCsvHeader(withAsn) << '\n';
    for (const auto& hop : table.Hops()) {
        const HopAddress* current = hop.Current();
        out << HopCsvRow(hop, AsnColumnsOf(table, current ? current->address : "", withAsn))
            << '\n';
    }
    if (!withHistory)
        return;
    for (const auto& hop : table.Hops())
        for (size_t i = 0; i < hop.history.Size(); ++i) {
            const HopSample& sample = hop.history[i];
            const std::string address =
                sample.Lost() ? std::string() : hop.addresses[size_t(sample.address)].address;
            out << SampleCsvRow(hop, sample, AsnColumnsOf(table, address, withAsn)) << '\n';
        }
}

// One decimal through printf rounding, so 12.345 gives "12.3".
std::string FormatMs(const std::optional<double>& ms) {
    if (!ms)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *ms);
    return text;
}

std::string RouteReportText(const RouteTable& table, bool withAsn) {
    char line[256];
    std::snprintf(line, sizeof line, "%-4s %-40s %6s %5s %7s %7s %7s %7s %7s\n", "Hop", "Host",
                  "Loss%", "Snt", "Last", "Avg", "Best", "Wrst", "StDev");
    std::string text = line;
    for (const auto& hop : table.Hops()) {
        const HopAddress* current = hop.Current();
        std::string host = current ? current->address : "???";
        if (current && !current->name.empty())
            host = current->name + " (" + current->address + ")";
        if (const AsnInfo* asn = current && withAsn ? table.AsnOf(current->address) : nullptr;
            asn && !asn->Empty())
            host += " [" + asn->Label() + "]";
        // sent is cast to unsigned long long to match %llu.
        std::snprintf(line, sizeof line, "%3d. %-40s %5.1f%% %5llu %7s %7s %7s %7s %7s\n", hop.hop,
                      host.c_str(), hop.LossPercent(), static_cast<unsigned long long>(hop.sent),
                      FormatMs(hop.stats.Last()).c_str(), FormatMs(hop.stats.Average()).c_str(),
                      FormatMs(hop.stats.Best()).c_str(), FormatMs(hop.stats.Worst()).c_str(),
                      FormatMs(hop.stats.StandardDeviation()).c_str());
        text += line;
        // The other addresses the hop answered from, as mtr lists them.
        for (const auto& seen : hop.addresses)
            if (&seen != current)
                text += "     " + seen.address + (seen.name.empty() ? "" : " " + seen.name) + "\n";
    }
    return text;
}

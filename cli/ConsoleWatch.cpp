/*
 * Watches the route to one host from the console. It resolves the typed host, fills
 * RouteWatchOptions, and runs RunRouteWatch with a ConsoleWatchSink. The sink feeds every event
 * into a RouteTable; unless a report was asked for, it also holds each round's probe outcomes
 * until the round settles. It then writes them as text, JSON or CSV, sorted by hop and cut at the
 * table's end hop. Afterwards, send failures go to `err`, and the whole table is written as a
 * report when asked for or when Ctrl-C ended the run.
 */
#include "ConsoleWatch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "AddressHelpers.h"
#include "Clipper.h"
#include "ConsoleInterrupt.h"
#include "RouteExport.h"
#include "RouteTable.h"
#include "RouteWatch.h"
#include "Target.h"
#include "Utf8Text.h"

namespace {

// Feeds the table and writes each round once all its probes have settled.
class ConsoleWatchSink : public RouteWatchSink {
public:
    ConsoleWatchSink(RouteTable& table, const ConsoleWatchOptions& options, std::ostream& out)
        : table_(table), options_(options), out_(out) {}

    void RoundSent(uint64_t round, int hops) override { table_.RoundSent(round, hops); }

    // The table takes every outcome. Per-round lines are kept only without a report, where a run
    // shows only the final table.
    void ProbeSettled(const ProbeOutcome& outcome) override {
        table_.Apply(outcome);
        if (!options_.report)
            pending_[outcome.round].push_back(outcome);
    }

    // Rounds with nothing held, as in report mode, stop after the table is told. afterRound runs
    // only once a round's lines are written.
    void RoundSettled(uint64_t round) override {
        table_.RoundSettled(round);
        auto it = pending_.find(round);
        if (it == pending_.end())
            return;
        std::vector<ProbeOutcome> outcomes = std::move(it->second);
        pending_.erase(it);
        // Hops past the table's end hop are dropped: with an end hop of 8, answers for hops 9 and
        // up in the same round are not shown.
        std::erase_if(outcomes, [&](const ProbeOutcome& o) {
            return table_.EndHop() && o.hop > *table_.EndHop();
        });
        std::sort(outcomes.begin(), outcomes.end(),
                  [](const auto& a, const auto& b) { return a.hop < b.hop; });
        WriteRound(round, outcomes);
        if (options_.afterRound)
            options_.afterRound(table_);
    }

    void NameResolved(const std::string& address, const std::string& name) override {
        table_.SetName(address, name);
    }

    void AsnResolved(const std::string& address, const AsnInfo& info) override {
        table_.SetAsn(address, info);
    }

    // Only consecutive repeats collapse: A, A, B, A is kept as A, B, A.
    void SendFailed(const std::string& message) override {
        if (message != lastFailure_)
            failures_.push_back(message);
        lastFailure_ = message;
    }

    const std::vector<std::string>& Failures() const { return failures_; }
    // Tells WriteReport whether the rounds already wrote the CSV header, so it is written once.
    bool CsvHeaderWritten() const { return csvHeader_; }

private:
    void WriteRound(uint64_t round, const std::vector<ProbeOutcome>& outcomes) {
        using Format = ConsoleWatchOptions::Format;
        // A lost hop gets null address and ms. The asn, as_name and as_prefix keys appear only
        // when Asn returns columns for the address.
        if (options_.format == Format::Json) {
            nlohmann::ordered_json hops = nlohmann::ordered_json::array();
            for (const auto& o : outcomes) {
                const bool lost = o.kind == ProbeOutcome::Kind::Lost;
                nlohmann::ordered_json hop = {
                    {"hop", o.hop},
                    {"address", lost ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(ValidUtf8(o.address))},
                    {"ms", lost ? nlohmann::ordered_json(nullptr)
                                : nlohmann::ordered_json(std::round(o.ms * 1000.0) / 1000.0)}};
                if (const AsnColumns asn = Asn(lost ? "" : o.address)) {
                    auto text = [](const std::string& s) {
                        // An AS name comes from a DNS answer: any bytes at all.
                        return s.empty() ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(ValidUtf8(s));
                    };
                    hop["asn"] = asn->number ? nlohmann::ordered_json(*asn->number)
                                             : nlohmann::ordered_json(nullptr);
                    hop["as_name"] = text(asn->name);
                    hop["as_prefix"] = text(asn->prefix);
                }
                hops.push_back(std::move(hop));
            }
            nlohmann::ordered_json line{{"round", round}};
            // ICMP echo rounds carry no probe or flow keys. Other kinds take the flow port from
            // the first outcome, or 0 when the round has none.
            if (options_.kind != ProbeKind::IcmpEcho) {
                // A round goes out on one flow: its kind and source port.
                line["probe"] = ProbeKindName(options_.kind);
                line["flow"] = outcomes.empty() ? 0 : outcomes.front().flowPort;
            }
            line["hops"] = hops;
            out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                 << std::endl;
            return;
        }
        if (options_.format == Format::Csv) {
            // The header is written once, before the first round that writes rows.
            if (!csvHeader_)
                out_ << RouteCsvHeader(options_.asn) << '\n';
            csvHeader_ = true;
            for (const auto& o : outcomes) {
                // A one-hop record with a single sample is built so SampleCsvRow can format the
                // outcome. The sample's address 0 is the only entry pushed into hop.addresses, and
                // a lost hop has none.
                HopRecord hop(o.hop, 1);
                HopSample sample;
                // Narrowed to 32 bits to fit HopSample.
                sample.round = uint32_t(round);
                if (o.kind != ProbeOutcome::Kind::Lost) {
                    HopAddress seen;
                    seen.address = o.address;
                    if (const std::string* name = table_.NameOf(o.address))
                        seen.name = *name;
                    hop.addresses.push_back(seen);
                    sample.address = 0;
                    sample.ms = float(o.ms);
                }
                out_ << SampleCsvRow(hop, sample,
                                     Asn(o.kind == ProbeOutcome::Kind::Lost ? "" : o.address))
                     << '\n';
            }
            out_.flush();
            return;
        }
        std::string line = "round " + std::to_string(round) + ":";
        for (const auto& o : outcomes) {
            line += "  " + std::to_string(o.hop) + " ";
            if (o.kind == ProbeOutcome::Kind::Lost)
                line += "*";
            else
                line += o.address + Label(o.address) + " " + FormatMs(o.ms) + " ms";
        }
        out_ << line << std::endl;
    }

    AsnColumns Asn(const std::string& address) const {
        return AsnColumnsOf(table_, address, options_.asn);
    }
    // " [AS64500 LAB-NET]" once the address's network is known.
    std::string Label(const std::string& address) const {
        const AsnColumns asn = Asn(address);
        return asn && !asn->Empty() ? " [" + asn->Label() + "]" : std::string();
    }

    RouteTable& table_;
    const ConsoleWatchOptions& options_;
    std::ostream& out_;
    // Keyed by round, so outcomes of rounds still open stay apart until each one settles.
    std::map<uint64_t, std::vector<ProbeOutcome>> pending_;
    std::vector<std::string> failures_;
    std::string lastFailure_;
    bool csvHeader_ = false;
};

// JSON writes one object per hop, and text writes RouteReportText. CSV writes rows per hop, with a
// header only if no round already wrote one.
void WriteReport(std::ostream& out, const RouteTable& table, const ConsoleWatchOptions& options,
                 bool csvHeaderWritten) {
    auto asn = [&](const HopRecord& hop) {
        const HopAddress* current = hop.Current();
        return AsnColumnsOf(table, current ? current->address : "", options.asn);
    };
    switch (options.format) {
    case ConsoleWatchOptions::Format::Json:
        for (const auto& hop : table.Hops())
            out << HopJson(hop, asn(hop)) << '\n';
        break;
    case ConsoleWatchOptions::Format::Csv:
        if (!csvHeaderWritten)
            out << RouteCsvHeader(options.asn) << '\n';
        for (const auto& hop : table.Hops())
            out << HopCsvRow(hop, asn(hop)) << '\n';
        break;
    case ConsoleWatchOptions::Format::Text:
        out << RouteReportText(table, options.asn);
        break;
    }
    out.flush();
}

} // namespace

int RunConsoleWatch(const std::string& typed, const ConsoleWatchOptions& options, std::ostream& out,
                    std::ostream& err) {
    // An unresolved host leaves the address's text empty, which is reported as an unknown host
    // with status 2.
    Target host = ReadHostTarget(TrimSpaces(typed));
    ResolveTarget(host, options.family);
    const std::string target = host.address.Text();
    if (target.empty()) {
        err << "sondrel-cli: unknown host " << typed << '\n';
        return kExitUsageError;
    }
    RouteWatchOptions watch;
    watch.target = host.address;
    watch.intervalMs = options.intervalMs;
    watch.maxHops = options.maxHops;
    watch.probeTimeoutMs = options.probeTimeoutMs;
    watch.rounds = options.count;
    watch.asnLookups = options.asn;
    watch.asn = options.asnSettings;
    watch.kind = options.kind;
    watch.port = options.port;
    watch.flows = options.flows;
    RouteWatchControl control;
    control.ExternalStop = ConsoleInterruptRequested;
    control.ExternalStopDescriptor = ConsoleInterruptDescriptor();
    // The console reads no hop's history of single probes (its lines and report come from the
    // running figures), so it keeps none: a watch left running keeps the same memory.
    RouteTable table(RouteTable::kNoHistory);
    ConsoleWatchSink sink(table, options, out);
    // Only the text format gets this line, so JSON and CSV output holds nothing but records.
    if (options.format == ConsoleWatchOptions::Format::Text)
        out << "Watching the route to " << target
            << (options.kind == ProbeKind::IcmpEcho
                    ? std::string()
                    : std::string(" with ") + ProbeKindName(options.kind) + " to port " +
                          std::to_string(ProbePortOf(options.kind, options.port)))
            << std::endl;
    RouteWatchSummary summary;
    try {
        summary = RunRouteWatch(watch, control, sink);
    } catch (const std::exception& e) {
        err << "Sondrel: " << e.what() << '\n';
        return kExitNoAnswer;
    }
    // Written after the watch ends, each distinct run of one message once.
    for (const auto& failure : sink.Failures())
        err << "sondrel-cli: " << failure << '\n';
    // At the end of the rounds, or at Ctrl-C: the report so far.
    if (options.report || ConsoleInterruptRequested())
        WriteReport(out, table, options, sink.CsvHeaderWritten());
    // 0 when the target itself answered, otherwise 1, whatever the hops before it did.
    return summary.targetAnswered ? kExitAnswered : kExitNoAnswer;
}

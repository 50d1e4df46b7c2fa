/*
 * Runs the monitor command: parses the arguments into Options and rejects bad input with the usage
 * text and status 2. It then takes the history file's writer lock, starts an optional metrics
 * server, and hands the hosts, interval, rounds, timeout and alert rules to a MonitorSession. The
 * session reports back through ConsoleMonitorSink, which writes a text line or JSON objects per
 * round and per change of state to `out`, and failures and notices to `err`. The sink also counts
 * hosts added, failed and awaiting another lookup. The session's external stop asks it, alongside
 * Ctrl-C, whether anything is left to monitor. The exit status depends on whether any host was
 * added and whether any answered.
 */
#include "ConsoleMonitor.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "ConsoleInterrupt.h"
#include "ConsoleMain.h"
#include "ConsoleOptionValues.h"
#include "DurationText.h"
#include "HistoryExport.h"
#include "HistoryStore.h"
#include "HistoryWriterLock.h"
#include "HostList.h"
#include "MetricsRegistry.h"
#include "MetricsServer.h"
#include "Monitor.h"
#include "MonitorRecorder.h"
#include "MonitorSession.h"
#include "NumberText.h"
#include "Utf8Text.h"

namespace {

// Written to `out` for --help, and to `err` after the message of any usage error.
constexpr char kMonitorUsage[] =
    "Usage: sondrel-cli monitor HOST... [--interval S] [--count N] [--timeout MS] [--db FILE]\n"
    "                   [--json] [--quiet] [--metrics ADDR:PORT] [--buckets S,S,...]\n"
    "                   [--down-after N] [--up-after N] [--degraded-loss P]\n"
    "                   [--degraded-latency MS] [--clear-loss P] [--clear-latency MS]\n"
    "                   [--hold S] [--hold-samples N]\n"
    "HOST is a name, an IPv4 or an IPv6 address; several may be given, or one list separated\n"
    "by commas. S is seconds from 0.1 to 3600 (default 1); the history goes to FILE (default\n"
    "$XDG_DATA_HOME/sondrel/monitor.db); --metrics serves /metrics for Prometheus (PORT alone:\n"
    "on 127.0.0.1), its round-trip histogram's bounds in seconds set by --buckets; --quiet\n"
    "writes only the changes of state.\n"
    "A host is Down after N lost in a row (default 5), Up after N answered in a row (2),\n"
    "Degraded over P% loss (20) or MS average (500) in the last 20 samples, and no longer\n"
    "Degraded once at or below --clear-loss (half of P) and --clear-latency (4/5 of MS).\n"
    "After a change a host keeps its state for --hold seconds (60) and --hold-samples (0).\n"
    "A name that does not resolve is looked up again later (after 5 s, doubling to 5 min).\n";

// Thrown by the parsing helpers and caught only in RunConsoleMonitor, which prints the message,
// then the usage text, and returns kExitUsageError.
struct UsageError {
    std::string message;
};

// A count of 0 means no limit on rounds, since --count itself only accepts 1 and up; an empty db
// means HistoryStore::DefaultPath().
struct Options {
    std::vector<std::string> hosts;
    int64_t intervalMs = kDefaultMonitorIntervalMs;
    uint64_t count = 0;
    int32_t timeoutMs = 1000;
    std::string db;
    bool json = false, help = false;
    bool quiet = false; // only the changes of state (a service's journal)
    std::optional<std::string> metrics;
    AlertRules rules;
    std::vector<double> buckets = DefaultMetricsBounds();
};

// A whole number from `least` to `most`.
int WholeNumber(const std::string& option, const std::string& text, int least, int most) {
    // ReadWholeNumber gives nothing for text outside least..most, so the narrowing to int cannot
    // overflow.
    if (const std::optional<int64_t> n = ReadWholeNumber(text, least, most))
        return int(*n);
    throw UsageError{option + " needs a whole number from " + std::to_string(least) + " to " +
                     std::to_string(most)};
}

// A number with up to six whole digits and three decimals, from 0 to `most`.
double Amount(const std::string& option, const std::string& text, double most, const char* unit) {
    if (const std::optional<double> value = ReadDecimal(text, most))
        return *value;
    // The bound in the message is truncated to a whole number, so 100 reads "from 0 to 100".
    throw UsageError{option + " needs " + unit + " from 0 to " + std::to_string(int64_t(most))};
}

// Seconds with up to three decimals, from the shortest interval up to an hour.
int64_t IntervalMs(const std::string& text) {
    // ReadSeconds yields milliseconds, so "2.5" gives 2500; the range check keeps the interval
    // within the constants the usage text states as 0.1 to 3600 s.
    const std::optional<int64_t> ms = ReadSeconds(text);
    if (!ms || *ms < kMinMonitorIntervalMs || *ms > kMaxMonitorIntervalMs)
        throw UsageError{"--interval needs seconds from 0.1 to 3600"};
    return *ms;
}

// Options, including other commands' options, whose value is a separate argument.
// IsConsoleMonitorCommand uses this to skip values, so `--db monitor` does not count "monitor" as
// the command. A "--db=FILE" argument is not in the list and skips nothing, which is right since
// its value is inside it.
bool TakesValue(const std::string& option) {
    for (const char* o :
         {"--interval", "--count", "--timeout", "--db", "--metrics", "--buckets", "--pace",
          "--bootstrap", "--ca-file", "--max-hops", "--down-after", "--up-after", "--degraded-loss",
          "--degraded-latency", "--clear-loss", "--clear-latency", "--hold", "--hold-samples"})
        if (option == o)
            return true;
    return false;
}

// One pass; options may sit before or after the hosts. Only the first bare "monitor" is the
// command word; any other bare word, even a second "monitor", is read as hosts.
Options Parse(const std::vector<std::string>& args) {
    Options o;
    bool command = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionArg option = SplitOption(args[i]);
        const std::string& arg = option.name;
        const std::optional<std::string>& value = option.value;
        // May advance `i` past the value when it is given as the next argument.
        auto takeValue = [&] { return TakeOptionValue<UsageError>(option, args, i); };
        // Parsing goes on after --help, so a later bad option still gives a usage error; only the
        // missing-host check is waived.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--quiet") {
            // Flags given as "--quiet=x" are refused rather than ignored.
            if (value)
                throw UsageError{"--quiet takes no value"};
            o.quiet = true;
        } else if (arg == "--json") {
            if (value)
                throw UsageError{"--json takes no value"};
            o.json = true;
        } else if (arg == "--interval") {
            o.intervalMs = IntervalMs(takeValue());
        } else if (arg == "--count") {
            // ReadCount accepts 1 to 999999999, so an explicit 0 cannot ask for an endless run.
            const std::optional<uint64_t> count = ReadCount(takeValue());
            if (!count)
                throw UsageError{"--count needs a number of rounds from 1 to 999999999"};
            o.count = *count;
        } else if (arg == "--timeout") {
            const std::optional<int64_t> ms = ReadWholeNumber(takeValue(), 1, 60'000);
            if (!ms)
                throw UsageError{"--timeout needs a number of milliseconds from 1 to 60000"};
            o.timeoutMs = int32_t(*ms);
        } else if (arg == "--db") {
            o.db = takeValue();
            if (o.db.empty())
                throw UsageError{"--db needs a file"};
        } else if (arg == "--metrics") {
            // Only stored here; RunConsoleMonitor checks it with ParseMetricsListen, still inside
            // the usage-error handling.
            o.metrics = takeValue();
        } else if (arg == "--down-after") {
            o.rules.downAfter = WholeNumber(arg, takeValue(), 1, 1000);
        } else if (arg == "--up-after") {
            o.rules.upAfter = WholeNumber(arg, takeValue(), 1, 1000);
        } else if (arg == "--hold-samples") {
            o.rules.holdSamples = WholeNumber(arg, takeValue(), 0, 100000);
        } else if (arg == "--degraded-loss") {
            o.rules.degradedLossPercent = Amount(arg, takeValue(), 100, "a percentage");
        } else if (arg == "--clear-loss") {
            o.rules.clearLossPercent = Amount(arg, takeValue(), 100, "a percentage");
        } else if (arg == "--degraded-latency") {
            o.rules.degradedLatencyMs = Amount(arg, takeValue(), 60000, "milliseconds");
        } else if (arg == "--clear-latency") {
            o.rules.clearLatencyMs = Amount(arg, takeValue(), 60000, "milliseconds");
        } else if (arg == "--hold") {
            // Seconds become milliseconds, truncated: 1.5 gives 1500, 0.0005 gives 0.
            o.rules.holdMs = int64_t(1000 * Amount(arg, takeValue(), 86400, "seconds"));
        } else if (arg == "--buckets") {
            // ParseMetricsBounds fills o.buckets and sets `error` when it refuses the text.
            if (std::string error; !ParseMetricsBounds(takeValue(), o.buckets, error))
                throw UsageError{error};
        } else if (arg == "--") {
            // Everything after "--" is a host exactly as written: not split as a list, and kept
            // even when it starts with '-'.
            for (++i; i < args.size(); ++i)
                o.hosts.push_back(args[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + arg + " for monitor"};
        } else if (!command && arg == "monitor") {
            command = true;
        } else {
            AddHostList(arg, o.hosts); // a pasted list, split as the window splits it
        }
    }
    // Checked after the loop, so hosts may be given anywhere on the line.
    if (o.hosts.empty() && !o.help)
        throw UsageError{"monitor needs at least one HOST"};
    // Only clear thresholds that were given are compared. For example, --degraded-loss 20 with
    // --clear-loss 30 is refused, as a host could then never leave Degraded by loss.
    if ((o.rules.clearLossPercent && *o.rules.clearLossPercent > o.rules.degradedLossPercent) ||
        (o.rules.clearLatencyMs && *o.rules.clearLatencyMs > o.rules.degradedLatencyMs))
        throw UsageError{"--clear-loss and --clear-latency may not pass --degraded-loss and "
                         "--degraded-latency"};
    return o;
}

// One decimal: 12.345 becomes "12.3 ms".
std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

// Rounded to three decimals, 12.34567 giving 12.346; a lost sample becomes JSON null.
nlohmann::ordered_json Rtt(const std::optional<double>& ms) {
    if (!ms)
        return nullptr;
    return std::round(*ms * 1000.0) / 1000.0;
}

// A name's bytes are made UTF-8 before they go in (ValidUtf8); anything the library would
// still refuse becomes U+FFFD rather than end the run.
std::string Dump(const nlohmann::ordered_json& j) {
    // Compact output on one line, with non-ASCII characters left as UTF-8 rather than escaped.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What the console shows: a line per round and per change of state, or JSON objects.
class ConsoleMonitorSink : public MonitorSink {
public:
    // Keeps `options` by reference: the Options must outlive the sink, as `o` in RunConsoleMonitor
    // does.
    ConsoleMonitorSink(const Options& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err) {}

    // Counted in both modes, for NothingToMonitor and the exit status. The address is shown in
    // parentheses only when it differs from what was typed.
    void HostAdded(const std::string& host, const std::string& address) override {
        ++added_;
        if (!options_.json)
            out_ << "Monitoring " << host << (host == address ? "" : " (" + address + ")")
                 << std::endl;
    }

    // Reported on `err` even with --json, so JSON output on `out` stays one object per line.
    void HostFailed(const std::string&, const std::string& message) override {
        ++failed_;
        err_ << "sondrel-cli: " << message << std::endl;
    }

    // Told once per host; it is looked up again until it resolves (HostAdded then says so).
    void HostLookupFailed(const std::string& host, const std::string& message,
                          int64_t retryInMs) override {
        // insert fails for a host already in the set, so each host's lookup failure is told once.
        // The retry is rounded up to whole seconds: 4500 ms shows as 5 s, 5000 ms as 5 s.
        if (!lookupFailed_.insert(host).second)
            return;
        err_ << "sondrel-cli: " << message << " (looked up again in " << (retryInMs + 999) / 1000
             << " s, and later while it fails)" << std::endl;
    }

    // --quiet drops every round line, but StateChanged still writes the changes.
    void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) override {
        if (options_.quiet)
            return;
        // One object per sample, flushed once after the round rather than per line.
        if (options_.json) {
            for (const auto& s : samples) {
                nlohmann::ordered_json line{{"round", round},
                                            {"host", ValidUtf8(s.host)},
                                            {"address", ValidUtf8(s.address)},
                                            {"time", FormatHistoryTime(s.timeMs)},
                                            {"rtt_ms", Rtt(s.rttMs)},
                                            {"state", HostStateName(s.state)},
                                            {"late_ms", s.lateMs}};
                if (!s.failure.empty())
                    line["error"] = ValidUtf8(s.failure);
                out_ << Dump(line) << '\n';
            }
            out_.flush();
            return;
        }
        // The round is stamped with its first sample's time, or time 0 when it has none.
        std::string line = FormatHistoryTime(samples.empty() ? 0 : samples.front().timeMs) +
                           " round " + std::to_string(round) + ":";
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto& s = samples[i];
            // A sample with a round trip shows it; one without shows "lost" when no failure was
            // recorded, and "not sent" when one was.
            line += (i ? ", " : " ") + s.host + " " +
                    (s.rttMs             ? Milliseconds(*s.rttMs)
                     : s.failure.empty() ? "lost"
                                         : "not sent");
        }
        out_ << line << std::endl;
    }

    // Not affected by --quiet: these lines are all a quiet run writes to `out`.
    void StateChanged(const HistoryEvent& e) override {
        if (options_.json) {
            out_ << Dump({{"event", "state"},
                          {"host", ValidUtf8(e.host)},
                          {"address", ValidUtf8(e.address)},
                          {"time", FormatHistoryTime(e.timeMs)},
                          {"from", HostStateName(e.from)},
                          {"to", HostStateName(e.to)},
                          {"detail", ValidUtf8(e.detail)}})
                 << std::endl;
            return;
        }
        out_ << FormatHistoryTime(e.timeMs) << ' ' << e.host
             << (e.host == e.address ? "" : " (" + e.address + ")") << ": " << HostStateName(e.from)
             << " -> " << HostStateName(e.to) << (e.detail.empty() ? "" : " (" + e.detail + ")")
             << std::endl;
    }

    // Messages from the session go to `err` in every mode.
    void Notice(const std::string& message) override {
        err_ << "sondrel-cli: " << message << std::endl;
    }

    // Every host given failed: there is nothing to monitor. A name that did not resolve is
    // looked up again, so a run without an end (a service at boot) waits for it; one of a
    // given number of rounds does not.
    bool NothingToMonitor() const {
        // For example, with 3 hosts and --count 10, 1 failed and 2 still failing to resolve give 1
        // + 2 >= 3, so the run stops. Without --count only the 1 failure counts, so it keeps
        // waiting. Once any host is added, the answer is false for good.
        const size_t retrying = options_.count > 0 ? lookupFailed_.size() : 0;
        return added_ == 0 && failed_ + retrying >= options_.hosts.size();
    }
    // Read once the session ends: no host ever added gives kExitUsageError.
    size_t Added() const { return added_; }

private:
    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    size_t added_ = 0;
    size_t failed_ = 0;
    std::set<std::string> lookupFailed_;
};

} // namespace

// Skips options and, for those in TakesValue, the next argument. The first other word decides, so
// `--db x monitor h` is monitor. An empty argument, or "--" before any word, gives false.
bool IsConsoleMonitorCommand(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-')
            return arg == "monitor";
        if (arg == "--")
            return false;
        if (TakesValue(arg))
            ++i;
    }
    return false;
}

// Parse errors and a bad metrics address end with the usage text. A taken history file or a
// metrics port that cannot be opened ends with status 2 and a message only.
int RunConsoleMonitor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    IpAddress metricsAddress;
    try {
        o = Parse(args);
        if (o.help) {
            out << kMonitorUsage;
            return kExitAnswered;
        }
        std::string error;
        if (o.metrics && !ParseMetricsListen(*o.metrics, metricsAddress, error))
            throw UsageError{error};
    } catch (const UsageError& e) {
        err << "sondrel-cli: " << e.message << '\n' << kMonitorUsage;
        return kExitUsageError;
    }

    // One monitor writes a history file at a time: a second would sample the same hosts twice
    // into it. The lock goes with this process, however it ends.
    const std::string dbPath = o.db.empty() ? HistoryStore::DefaultPath() : o.db;
    // Taken before the session opens the store, and kept in `writer` until this function returns.
    HistoryWriterLock writer(dbPath, "sondrel-cli monitor");
    if (writer.TakenByAnother()) {
        err << "sondrel-cli: " << writer.TakenLine() << "; give another file with --db\n";
        return kExitUsageError;
    }
    writer.SetHosts(o.hosts);

    // Built even without --metrics, since the session is always given it; the buckets set its
    // round-trip histogram's bounds.
    MetricsRegistry registry(o.buckets);
    std::unique_ptr<MetricsServer> server;
    if (o.metrics) {
        try {
            server = std::make_unique<MetricsServer>(metricsAddress, registry);
        } catch (const MetricsServer::ListenError& e) {
            err << "sondrel-cli: " << e.what() << '\n';
            return kExitUsageError;
        }
        // Printed with the port the server reports, not only the one typed.
        err << "sondrel-cli: metrics on http://"
            << ListenText(metricsAddress.WithPort(uint16_t(server->Port()))) << "/metrics"
            << std::endl;
    }

    // Holds `o` by reference; `o` is not changed from here on.
    ConsoleMonitorSink console(o, out, err);
    MonitorSessionSetup setup;
    setup.options.hosts = o.hosts;
    setup.options.intervalMs = o.intervalMs;
    setup.options.rounds = o.count;
    setup.options.timeoutMs = o.timeoutMs;
    setup.options.rules = o.rules;
    setup.dbPath = dbPath;
    setup.metrics = &registry;
    MonitorSession session(std::move(setup), console);
    MonitorControl control;
    // Stops the session on Ctrl-C, or when every host has failed or, in a counted run, is still
    // failing to resolve.
    control.ExternalStop = [&console] {
        return ConsoleInterruptRequested() || console.NothingToMonitor();
    };
    control.ExternalStopDescriptor = ConsoleInterruptDescriptor();
    MonitorSummary summary;
    try {
        summary = session.Run(control);
    } catch (const std::exception& e) {
        err << "Sondrel: " << e.what() << '\n';
        return kExitNoAnswer;
    }
    // Hosts were given but none could be added, so this ranks as an input error rather than a run
    // without answers.
    if (console.Added() == 0)
        return kExitUsageError;
    // 0 when any host answered at any point in the run, otherwise 1.
    return summary.anyAnswered ? kExitAnswered : kExitNoAnswer;
}

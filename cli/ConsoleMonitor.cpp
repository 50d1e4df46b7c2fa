#include "ConsoleMonitor.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "ConsoleInterrupt.h"
#include "ConsoleMain.h"
#include "ConsoleOptionValues.h"
#include "HistoryExport.h"
#include "HistoryStore.h"
#include "HistoryWriterLock.h"
#include "MetricsRegistry.h"
#include "MetricsServer.h"
#include "Monitor.h"
#include "MonitorRecorder.h"

namespace {

constexpr char kMonitorUsage[] =
    "Usage: sondrel-cli monitor HOST... [--interval S] [--count N] [--timeout MS] [--db FILE]\n"
    "                   [--json] [--quiet] [--metrics ADDR:PORT]\n"
    "HOST is a name, an IPv4 or an IPv6 address; several may be given, or one list separated\n"
    "by commas. S is seconds from 0.1 to 3600 (default 1); the history goes to FILE (default\n"
    "$XDG_DATA_HOME/sondrel/monitor.db); --metrics serves /metrics for Prometheus (PORT alone:\n"
    "on 127.0.0.1); --quiet writes only the changes of state.\n";

struct UsageError {
    std::string message;
};

struct Options {
    std::vector<std::string> hosts;
    int64_t intervalMs = kDefaultMonitorIntervalMs;
    uint64_t count = 0;
    int32_t timeoutMs = 1000;
    std::string db;
    bool json = false, help = false;
    bool quiet = false; // only the changes of state (a service's journal)
    std::optional<std::string> metrics;
};

bool Digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Seconds with up to three decimals, from the shortest interval up to an hour.
int64_t IntervalMs(const std::string& text) {
    const std::optional<int64_t> ms = SecondsAsMs(text);
    if (!ms || *ms < kMinMonitorIntervalMs || *ms > kMaxMonitorIntervalMs)
        throw UsageError{"--interval needs seconds from 0.1 to 3600"};
    return *ms;
}

bool TakesValue(const std::string& option) {
    for (const char* o : {"--interval", "--count", "--timeout", "--db", "--metrics", "--pace",
                          "--bootstrap", "--ca-file", "--max-hops"})
        if (option == o)
            return true;
    return false;
}

Options Parse(const std::vector<std::string>& args) {
    Options o;
    bool command = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionArg option = SplitOption(args[i]);
        const std::string& arg = option.name;
        const std::optional<std::string>& value = option.value;
        auto takeValue = [&] { return TakeOptionValue<UsageError>(option, args, i); };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--quiet") {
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
            const std::string text = takeValue();
            if (!Digits(text) || text.size() > 9 || std::stoll(text) < 1)
                throw UsageError{"--count needs a number of rounds from 1 to 999999999"};
            o.count = std::stoull(text);
        } else if (arg == "--timeout") {
            const std::string text = takeValue();
            if (!Digits(text) || text.size() > 6 || std::stoll(text) < 1 ||
                std::stoll(text) > 60'000)
                throw UsageError{"--timeout needs a number of milliseconds from 1 to 60000"};
            o.timeoutMs = int32_t(std::stol(text));
        } else if (arg == "--db") {
            o.db = takeValue();
            if (o.db.empty())
                throw UsageError{"--db needs a file"};
        } else if (arg == "--metrics") {
            o.metrics = takeValue();
        } else if (arg == "--") {
            for (++i; i < args.size(); ++i)
                o.hosts.push_back(args[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + arg + " for monitor"};
        } else if (!command && arg == "monitor") {
            command = true;
        } else {
            // A pasted list: commas and spaces both separate.
            std::string host;
            for (const char c : arg + ",") {
                if (c == ',' || c == ' ' || c == '\t') {
                    if (!host.empty())
                        o.hosts.push_back(host);
                    host.clear();
                } else {
                    host += c;
                }
            }
        }
    }
    if (o.hosts.empty() && !o.help)
        throw UsageError{"monitor needs at least one HOST"};
    return o;
}

std::string Milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

nlohmann::ordered_json Rtt(const std::optional<double>& ms) {
    if (!ms)
        return nullptr;
    return std::round(*ms * 1000.0) / 1000.0;
}

// What the console shows: a line per round and per change of state, or JSON objects.
class ConsoleMonitorSink : public MonitorSink {
public:
    ConsoleMonitorSink(const Options& options, std::ostream& out, std::ostream& err)
        : options_(options), out_(out), err_(err) {}

    void HostAdded(const std::string& host, const std::string& address) override {
        ++added_;
        if (!options_.json)
            out_ << "Monitoring " << host << (host == address ? "" : " (" + address + ")")
                 << std::endl;
    }

    void HostFailed(const std::string&, const std::string& message) override {
        ++failed_;
        err_ << "sondrel-cli: " << message << std::endl;
    }

    void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) override {
        if (options_.quiet)
            return;
        if (options_.json) {
            for (const auto& s : samples)
                out_ << nlohmann::ordered_json{{"round", round},
                                               {"host", s.host},
                                               {"address", s.address},
                                               {"time", FormatHistoryTime(s.timeMs)},
                                               {"rtt_ms", Rtt(s.rttMs)},
                                               {"state", HostStateName(s.state)}}
                            .dump()
                     << '\n';
            out_.flush();
            return;
        }
        std::string line = FormatHistoryTime(samples.empty() ? 0 : samples.front().timeMs) +
                           " round " + std::to_string(round) + ":";
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto& s = samples[i];
            line += (i ? ", " : " ") + s.host + " " + (s.rttMs ? Milliseconds(*s.rttMs) : "lost");
        }
        out_ << line << std::endl;
    }

    void StateChanged(const HistoryEvent& e) override {
        if (options_.json) {
            out_ << nlohmann::ordered_json{{"event", "state"},
                                           {"host", e.host},
                                           {"address", e.address},
                                           {"time", FormatHistoryTime(e.timeMs)},
                                           {"from", HostStateName(e.from)},
                                           {"to", HostStateName(e.to)},
                                           {"detail", e.detail}}
                        .dump()
                 << std::endl;
            return;
        }
        out_ << FormatHistoryTime(e.timeMs) << ' ' << e.host
             << (e.host == e.address ? "" : " (" + e.address + ")") << ": " << HostStateName(e.from)
             << " -> " << HostStateName(e.to) << (e.detail.empty() ? "" : " (" + e.detail + ")")
             << std::endl;
    }

    void Notice(const std::string& message) override {
        err_ << "sondrel-cli: " << message << std::endl;
    }

    // Every host given failed: there is nothing to monitor.
    bool NothingToMonitor() const { return added_ == 0 && failed_ >= options_.hosts.size(); }
    size_t Added() const { return added_; }

private:
    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    size_t added_ = 0;
    size_t failed_ = 0;
};

} // namespace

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

int RunConsoleMonitor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    std::string metricsAddress;
    int metricsPort = 0;
    try {
        o = Parse(args);
        if (o.help) {
            out << kMonitorUsage;
            return kExitAnswered;
        }
        std::string error;
        if (o.metrics && !ParseMetricsListen(*o.metrics, metricsAddress, metricsPort, error))
            throw UsageError{error};
    } catch (const UsageError& e) {
        err << "sondrel-cli: " << e.message << '\n' << kMonitorUsage;
        return kExitUsageError;
    }

    // One monitor writes a history file at a time: a second would sample the same hosts twice
    // into it. The lock goes with this process, however it ends.
    const std::string dbPath = o.db.empty() ? HistoryStore::DefaultPath() : o.db;
    HistoryWriterLock writer(dbPath, "sondrel-cli monitor");
    if (writer.TakenByAnother()) {
        err << "sondrel-cli: " << writer.TakenLine() << "; give another file with --db\n";
        return kExitUsageError;
    }
    writer.SetHosts(o.hosts);

    MetricsRegistry registry;
    std::unique_ptr<MetricsServer> server;
    if (o.metrics) {
        try {
            server = std::make_unique<MetricsServer>(metricsAddress, metricsPort, registry);
        } catch (const MetricsServer::ListenError& e) {
            err << "sondrel-cli: " << e.what() << '\n';
            return kExitUsageError;
        }
        const std::string host = metricsAddress.find(':') != std::string::npos
                                     ? "[" + metricsAddress + "]"
                                     : metricsAddress;
        err << "sondrel-cli: metrics on http://" << host << ':' << server->Port() << "/metrics"
            << std::endl;
    }

    HistoryStore store(HistoryStore::Options{dbPath});
    ConsoleMonitorSink console(o, out, err);
    MetricsSink metrics(registry, console);
    MonitorRecorder recorder(store, metrics);

    MonitorOptions options;
    options.hosts = o.hosts;
    options.intervalMs = o.intervalMs;
    options.rounds = o.count;
    options.timeoutMs = o.timeoutMs;
    MonitorControl control;
    control.ExternalStop = [&console] {
        return ConsoleInterruptRequested() || console.NothingToMonitor();
    };
    MonitorSummary summary;
    try {
        summary = RunMonitor(options, recorder, control);
    } catch (const std::exception& e) {
        err << "Sondrel: " << e.what() << '\n';
        return kExitNoAnswer;
    }
    if (console.Added() == 0)
        return kExitUsageError;
    return summary.anyAnswered ? kExitAnswered : kExitNoAnswer;
}

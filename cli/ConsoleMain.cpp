/*
 * Entry point of the console front end. RunConsole hands monitor and history to their own runners,
 * then parses the remaining arguments into Options, checks that each option belongs to the command
 * given, and dispatches ping or scan, trace, whois, rdap or watch. Parse only collects options and
 * words; the rules between options live in RunConsole's checks. Every UsageError thrown by either
 * is caught in one place, printed with the usage text, and becomes kExitUsageError. Watch writes
 * to the filtered streams itself; the other commands report through a ConsoleCommandHost, whose
 * recorded failures together with the command's answer decide the exit status.
 */
#include "ConsoleMain.h"

#include <cstdlib>
#include <optional>

#include "AddressHelpers.h"
#include "Clipper.h"
#include "CommandOptions.h"
#include "ConsoleCommandHost.h"
#include "ConsoleHistory.h"
#include "ConsoleMonitor.h"
#include "ConsoleOptionValues.h"
#include "ConsoleWatch.h"
#include "DurationText.h"
#include "NumberText.h"
#include "PingCommand.h"
#include "RdapCommand.h"
#include "RouteWatch.h"
#include "SondrelVersion.h"
#include "Target.h"
#include "TerminalLines.h"
#include "TraceRoute.h"
#include "WhoisCommand.h"

namespace {

// Written to the output for --help, and to the error stream after every usage error.
constexpr char kUsage[] =
    "Usage: sondrel-cli [--json] [--timeout MS] ping HOST\n"
    "       sondrel-cli [--json] [--timeout MS] scan RANGE [--fast [--pace MS]] [--times] "
    "[--names]\n"
    "       sondrel-cli [--json] [--timeout MS] trace HOST [--udp|--tcp [--port N] [--flows N]]\n"
    "                   [--asn]\n"
    "       sondrel-cli [--json] [--timeout MS] whois QUERY\n"
    "       sondrel-cli [--json] [--timeout MS] rdap QUERY [--bootstrap URL] [--ca-file FILE]\n"
    "       sondrel-cli [--timeout MS] [-4|-6] watch HOST [--count N] [--interval S] "
    "[--max-hops H]\n"
    "                   [--udp|--tcp [--port N] [--flows N]] [--report] [--json|--csv] [--asn]\n"
    "       sondrel-cli monitor HOST... [--interval S] [--count N] [--db FILE] [--json]\n"
    "                   [--metrics ADDR:PORT]\n"
    "       sondrel-cli history HOST [--since DURATION] [--until TIME] [--db FILE] "
    "[--json|--csv|--summary]\n"
    "       sondrel-cli --help | --version\n"
    "RANGE is HOST...LAST (from HOST's last octet up to LAST) or HOST.... (1 to 254).\n"
    "HOST is a name, an IPv4 or an IPv6 address; -4 or -6 before the command resolves names\n"
    "to that family only (otherwise a name's first IPv4 address, else its first IPv6 one).\n"
    "H is the most hops watch probes, 1 to 255 (default 30).\n"
    "--asn shows each hop's network (AS number and name) from DNS; SONDREL_ASN_ZONES may name\n"
    "the zones as ORIGIN,ORIGIN6,NAMES.\n"

    "--udp and --tcp probe a port (UDP 33434, TCP 443 unless --port) instead of sending ICMP\n"
    "echo, from N fixed source ports (--flows, 1 to 64; default 1); they need no privilege.\n";

// Optionals tell "not given" from a value, so RunConsole can refuse options given to the wrong
// command and the runners can fill in defaults with value_or.
struct Options {
    bool json = false, fast = false, times = false, names = false;
    bool help = false, version = false, only4 = false, only6 = false;
    bool report = false, csv = false, asn = false, udp = false, tcp = false;
    AsnLookupSettings asnSettings;
    std::optional<int> port, flows;
    std::optional<int32_t> timeoutMs, paceMs;
    std::optional<std::string> bootstrap, caFile;
    std::optional<uint64_t> count;
    std::optional<int> intervalMs, maxHops;
    std::vector<std::string> words;
};

// Thrown by the parsing helpers and by RunConsole's checks, and caught only in RunConsole.
struct UsageError {
    std::string message;
};

// A whole number of milliseconds from 0 up to `most`.
int32_t Milliseconds(const std::string& option, const std::string& text, int32_t most) {
    // RunConsole's callers pass 3'600'000 and 10'000 as most, so the result always fits in
    // int32_t.
    const std::optional<int64_t> ms = ReadWholeNumber(text, 0, most);
    if (!ms)
        throw UsageError{option + " needs a number of milliseconds from 0 to " +
                         std::to_string(most)};
    return int32_t(*ms);
}

// A number of rounds from 1 up.
uint64_t RoundCount(const std::string& text) {
    const std::optional<uint64_t> count = ReadCount(text);
    if (!count)
        throw UsageError{"--count needs a number of rounds from 1 to 999999999"};
    return *count;
}

// A whole number from `least` to `most` (hops up to what the TTL field holds, as the watch
// window's box takes them; ports; flows).
int BoundedNumber(const std::string& option, const std::string& text, int least, int most,
                  const char* what = "a number") {
    // With least 1 and most 64, "0" or "65" throw, giving the option, the range and what it
    // counts.
    const std::optional<int64_t> number = ReadWholeNumber(text, least, most);
    if (!number)
        throw UsageError{option + " needs " + what + " from " + std::to_string(least) + " to " +
                         std::to_string(most)};
    return int(*number);
}

// Seconds with up to three decimals, from the shortest interval up to an hour.
int IntervalMs(const std::string& text) {
    // ReadSeconds gives milliseconds; an interval shorter than kMinWatchIntervalMs or longer than
    // an hour is refused just as unreadable text is.
    const std::optional<int64_t> ms = ReadSeconds(text);
    if (!ms || *ms < kMinWatchIntervalMs || *ms > 3'600'000)
        throw UsageError{"--interval needs seconds from 0.1 to 3600"};
    return int(*ms);
}

// Options and words may come in any order; a repeated option keeps its last value. "--" makes
// every later argument a word, even one starting with '-'.
Options Parse(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionArg option = SplitOption(args[i]);
        const std::string& arg = option.name;
        const std::optional<std::string>& value = option.value;
        auto takeValue = [&] { return TakeOptionValue<UsageError>(option, args, i); };
        // Flags refuse an attached value instead of ignoring it.
        auto noValue = [&](bool& flag) {
            if (value)
                throw UsageError{arg + " takes no value"};
            flag = true;
        };
        if (arg == "--json")
            noValue(o.json);
        else if (arg == "--fast")
            noValue(o.fast);
        else if (arg == "--times")
            noValue(o.times);
        else if (arg == "--names")
            noValue(o.names);
        else if (arg == "--report")
            noValue(o.report);
        else if (arg == "--csv")
            noValue(o.csv);
        else if (arg == "--asn")
            noValue(o.asn);
        else if (arg == "--count")
            o.count = RoundCount(takeValue());
        else if (arg == "--interval")
            o.intervalMs = IntervalMs(takeValue());
        else if (arg == "--max-hops")
            o.maxHops = BoundedNumber(arg, takeValue(), 1, kWatchHopLimit, "a number of hops");
        else if (arg == "--udp")
            noValue(o.udp);
        else if (arg == "--tcp")
            noValue(o.tcp);
        else if (arg == "--port") {
            // ReadPort gives no port for text it refuses, and that is reported with the 1 to 65535
            // range.
            const std::optional<uint16_t> port = ReadPort(takeValue());
            if (!port)
                throw UsageError{"--port needs a number from 1 to 65535"};
            o.port = *port;
        } else if (arg == "--flows")
            o.flows = BoundedNumber(arg, takeValue(), 1, kMostFlows);
        else if (arg == "--help" || arg == "-h")
            noValue(o.help);
        else if (arg == "--version")
            noValue(o.version);
        else if (arg == "-4")
            noValue(o.only4);
        else if (arg == "-6")
            noValue(o.only6);
        else if (arg == "--timeout")
            o.timeoutMs = Milliseconds(arg, takeValue(), 3'600'000);
        else if (arg == "--pace")
            o.paceMs = Milliseconds(arg, takeValue(), 10'000);
        else if (arg == "--bootstrap")
            o.bootstrap = takeValue();
        else if (arg == "--ca-file")
            o.caFile = takeValue();
        else if (arg == "--")
            o.words.insert(o.words.end(), args.begin() + long(i) + 1, args.end()), i = args.size();
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError{"unknown option " + arg};
        else
            o.words.push_back(arg);
    }
    return o;
}

// -4 is checked first, but RunConsole refuses -4 with -6 before any runner calls this.
AddressFamilyChoice Family(const Options& o) {
    return o.only4   ? AddressFamilyChoice::IPv4Only
           : o.only6 ? AddressFamilyChoice::IPv6Only
                     : AddressFamilyChoice::PreferIPv4;
}

// The Ping command with the command line's options, and what its outcome means for the exit
// status. A timeout is the one of what the input asks for (ping takes a range as the window
// does).
int RunPing(ConsoleCommandHost& host, const Target& target, const Options& o) {
    // Options that were not given keep PingOptions' own defaults, except the fast-scan pace, which
    // gets kDefaultFastScanPaceMs.
    PingOptions options;
    options.fastScan = o.fast;
    options.fastScanPaceMs = o.paceMs.value_or(kDefaultFastScanPaceMs);
    options.resolveNames = o.names;
    options.showReplyTimes = o.times;
    options.family = Family(o);
    // One --timeout serves both: a range sets the scan timeout, a single host the host ping
    // timeout.
    if (o.timeoutMs)
        (target.IsRange() ? options.scanPingTimeout : options.hostPingTimeout) = *o.timeoutMs;
    // A failure marked as an input error gives a usage-error status even if the command answered.
    return host.ExitStatus(RunPingCommand(target, options, host).Answered());
}

// UDP is checked first, but --udp with --tcp is refused before this is reached.
ProbeKind KindOf(const Options& o) {
    return o.udp ? ProbeKind::Udp : o.tcp ? ProbeKind::Tcp : ProbeKind::IcmpEcho;
}

// Without --port the port is 0, and without --flows one flow is used.
void ApplyProbeOptions(TraceOptions& options, const Options& o) {
    options.kind = KindOf(o);
    options.port = uint16_t(o.port.value_or(0));
    options.flows = o.flows.value_or(1);
}

// Trace route to HOST; it succeeded when the host itself answered.
int RunTrace(ConsoleCommandHost& host, const std::string& target, const Options& o) {
    // Without --timeout each reply is waited for kTraceReceiveTimeoutMs.
    TraceOptions options;
    options.receiveTimeout = o.timeoutMs.value_or(kTraceReceiveTimeoutMs);
    options.family = Family(o);
    options.asnLookups = o.asn;
    options.asn = o.asnSettings;
    ApplyProbeOptions(options, o);
    return host.ExitStatus(RunTraceRoute(target, options, host).targetAnswered);
}

// WHOIS for QUERY; `--timeout` bounds the reading of the answer. It succeeded when a server
// answered, even with nothing.
int RunWhois(ConsoleCommandHost& host, const std::string& query, const Options& o) {
    // The read timeout is changed only when --timeout was given; otherwise WhoisOptions keeps its
    // own.
    WhoisOptions options;
    if (o.timeoutMs)
        options.readTimeout = *o.timeoutMs;
    return host.ExitStatus(RunWhoisQuery(query, options, host).answered);
}

// RDAP for QUERY; `--timeout` bounds each whole answer. It succeeded when a document was
// shown; not found, or no service that answered, is 1; what is no query at all, 2.
int RunRdap(ConsoleCommandHost& host, const std::string& query, const Options& o) {
    // Settings from the environment come first, so any --timeout, --bootstrap or --ca-file given
    // overrides them.
    RdapOptions options = RdapOptionsFromEnvironment();
    if (o.timeoutMs)
        options.answerTimeoutMs = *o.timeoutMs;
    if (o.bootstrap)
        options.bootstrapBaseUrl = *o.bootstrap;
    if (o.caFile)
        options.extraCaFile = *o.caFile;
    return host.ExitStatus(RunRdapLookup(query, options, host).Shown());
}

// Watch the route to HOST round after round; it succeeded when the host itself answered.
int RunWatch(const std::string& target, const Options& o, std::ostream& out, std::ostream& err) {
    // 0 stands for no --count; the parser only stores counts ReadCount accepts.
    ConsoleWatchOptions options;
    options.count = o.count.value_or(0);
    options.intervalMs = o.intervalMs.value_or(kDefaultWatchIntervalMs);
    options.maxHops = o.maxHops.value_or(kDefaultWatchMaxHops);
    options.probeTimeoutMs = o.timeoutMs.value_or(kDefaultProbeTimeoutMs);
    options.report = o.report;
    options.family = Family(o);
    options.asn = o.asn;
    options.asnSettings = o.asnSettings;
    options.kind = KindOf(o);
    options.port = uint16_t(o.port.value_or(0));
    options.flows = o.flows.value_or(1);
    // JSON is checked first, but --json with --csv is refused before this is reached.
    options.format = o.json  ? ConsoleWatchOptions::Format::Json
                     : o.csv ? ConsoleWatchOptions::Format::Csv
                             : ConsoleWatchOptions::Format::Text;
    // Watch makes no ConsoleCommandHost; the status RunConsoleWatch returns is passed on as it is.
    return RunConsoleWatch(target, options, out, err);
}

} // namespace

// The TerminalStream wrappers are built before anything runs, so that monitor, history and watch
// write only through them.
int RunConsole(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               ConsoleTerminals terminals) {
    // What monitor, history and watch write (names as typed, from /etc/hosts or from DNS)
    // reaches a terminal made safe to show, line by line.
    TerminalStream shownOut(out, terminals.out), shownErr(err, terminals.err);
    // Monitor and history are recognised before Parse, since their options, such as --db, --since
    // or --metrics, would be unknown options to Parse.
    if (IsConsoleMonitorCommand(args))
        return RunConsoleMonitor(args, shownOut.Get(), shownErr.Get());
    if (IsConsoleHistoryCommand(args))
        return RunConsoleHistory(args, shownOut.Get(), shownErr.Get());
    // Declared outside the try, so the dispatch after the checks can read it.
    Options o;
    try {
        o = Parse(args);
        // Help and version answer before any command is checked, so "--help" alone exits with
        // kExitAnswered.
        if (o.help) {
            out << kUsage;
            return kExitAnswered;
        }
        if (o.version) {
            out << "sondrel-cli " << SONDREL_VERSION << '\n';
            return kExitAnswered;
        }
        if (o.words.empty())
            throw UsageError{"no command given"};
        const std::string& command = o.words[0];
        if (command != "ping" && command != "scan" && command != "trace" && command != "whois" &&
            command != "rdap" && command != "watch")
            throw UsageError{"unknown command " + command};
        // The command word and exactly one argument; the message names what that argument is for
        // this command.
        if (o.words.size() != 2)
            throw UsageError{command + " needs exactly one " +
                             (command == "scan"                         ? "RANGE"
                              : command == "whois" || command == "rdap" ? "QUERY"
                                                                        : "HOST")};
        // Each check from here refuses an option given to a command that has no use for it, or two
        // options that exclude each other.
        if (command != "scan" && (o.fast || o.times || o.names || o.paceMs))
            throw UsageError{"--fast, --pace, --times and --names are options of scan"};
        if (command != "rdap" && (o.bootstrap || o.caFile))
            throw UsageError{"--bootstrap and --ca-file are options of rdap"};
        // Compares the optional with 0, so it is true only for an explicit --timeout 0; no
        // --timeout passes.
        if (command == "rdap" && o.timeoutMs == 0)
            throw UsageError{"rdap needs a --timeout of at least 1 millisecond"};
        if (command != "watch" && (o.report || o.csv || o.count || o.intervalMs || o.maxHops))
            throw UsageError{
                "--count, --interval, --max-hops, --report and --csv are options of watch"};
        if (o.asn && command != "trace" && command != "watch")
            throw UsageError{"--asn is an option of trace and watch"};
        // The zones are read only when --asn was given and the variable is not empty; they are
        // parsed into the settings that trace and watch receive.
        if (const char* zones = std::getenv("SONDREL_ASN_ZONES");
            o.asn && zones && *zones && !ParseAsnZones(zones, o.asnSettings.zones))
            throw UsageError{"SONDREL_ASN_ZONES needs three zones: ORIGIN,ORIGIN6,NAMES"};
        if ((o.udp || o.tcp || o.port || o.flows) && command != "trace" && command != "watch")
            throw UsageError{"--udp, --tcp, --port and --flows are options of trace and watch"};
        if (o.udp && o.tcp)
            throw UsageError{"--udp and --tcp exclude each other"};
        // A port or flow count without a protocol is refused.
        if ((o.port || o.flows) && !o.udp && !o.tcp)
            throw UsageError{"--port and --flows need --udp or --tcp"};
        if (o.json && o.csv)
            throw UsageError{"--json and --csv exclude each other"};
        if (o.paceMs && !o.fast)
            throw UsageError{"--pace needs --fast"};
        if (o.only4 && o.only6)
            throw UsageError{"-4 and -6 exclude each other"};
        if ((o.only4 || o.only6) && command != "ping" && command != "trace" && command != "watch")
            throw UsageError{"-4 and -6 are options of ping, trace and watch"};
        // A scan's argument is trimmed and read just as RunPing reads it later, so a word that
        // passes here is a range there too.
        if (command == "scan" && !ReadTarget(TrimSpaces(o.words[1])).IsRange())
            throw UsageError{"scan needs a range: HOST...LAST or HOST...."};
    } catch (const UsageError& e) {
        err << "sondrel-cli: " << e.message << '\n' << kUsage;
        return kExitUsageError;
    }

    // Watch gets the filtered streams; the host below gets the raw ones with the terminal flags,
    // since it makes its lines visible itself.
    if (o.words[0] == "watch")
        return RunWatch(o.words[1], o, shownOut.Get(), shownErr.Get());
    ConsoleCommandHost host(out, err, o.json, terminals);
    if (o.words[0] == "whois")
        return RunWhois(host, o.words[1], o);
    if (o.words[0] == "rdap")
        return RunRdap(host, o.words[1], o);
    if (o.words[0] == "trace")
        return RunTrace(host, o.words[1], o);
    // Both ping and scan end here; ReadTarget decides host or range, and RunPing picks the timeout
    // from that.
    return RunPing(host, ReadTarget(TrimSpaces(o.words[1])), o);
}

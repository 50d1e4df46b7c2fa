#include "ConsoleMain.h"

#include <optional>

#include "AddressHelpers.h"
#include "Clipper.h"
#include "ConsoleCommandHost.h"
#include "PingCommand.h"
#include "PingInput.h"
#include "RunState.h"
#include "TraceRoute.h"
#include "WhoisCommand.h"

namespace {

constexpr char kUsage[] =
    "Usage: sondrel-cli [--json] [--timeout MS] ping HOST\n"
    "       sondrel-cli [--json] [--timeout MS] scan RANGE [--fast [--pace MS]] [--times] "
    "[--names]\n"
    "       sondrel-cli [--json] [--timeout MS] trace HOST\n"
    "       sondrel-cli [--json] [--timeout MS] whois QUERY\n"
    "       sondrel-cli --help | --version\n"
    "RANGE is HOST...LAST (from HOST's last octet up to LAST) or HOST.... (1 to 254).\n";

struct Options {
    bool json = false, fast = false, times = false, names = false;
    bool help = false, version = false;
    std::optional<int32_t> timeoutMs, paceMs;
    std::vector<std::string> words;
};

struct UsageError {
    std::string message;
};

// A whole number of milliseconds from 0 up to `most`.
int32_t Milliseconds(const std::string& option, const std::string& text, int32_t most) {
    if (text.empty() || !IsAllDigits(text) || text.size() > 9 || std::stol(text) > most)
        throw UsageError{option + " needs a number of milliseconds from 0 to " +
                         std::to_string(most)};
    return int32_t(std::stol(text));
}

Options Parse(const std::vector<std::string>& args) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        auto takeValue = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= args.size())
                throw UsageError{arg + " needs a value"};
            return args[++i];
        };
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
        else if (arg == "--help" || arg == "-h")
            noValue(o.help);
        else if (arg == "--version")
            noValue(o.version);
        else if (arg == "--timeout")
            o.timeoutMs = Milliseconds(arg, takeValue(), 3'600'000);
        else if (arg == "--pace")
            o.paceMs = Milliseconds(arg, takeValue(), 10'000);
        else if (arg == "--")
            o.words.insert(o.words.end(), args.begin() + long(i) + 1, args.end()), i = args.size();
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError{"unknown option " + arg};
        else
            o.words.push_back(arg);
    }
    return o;
}

// The run state as the window starts it, with the command line's choices.
void StartRunState(const Options& o, bool scan) {
    using namespace sdMainUnit;
    ClearRunState();
    SetStartValues();
    FastScanPaceMs = o.paceMs.value_or(kDefaultFastScanPaceMs);
    FastScan = o.fast;
    ResolveNames = o.names;
    if (o.timeoutMs)
        (scan ? ScanPingTimeout : HostPingTimeout) = *o.timeoutMs;
}

// The Ping command as the Ping button runs it, and what its outcome means for the exit status.
int RunPing(ConsoleCommandHost& host, const std::string& input, bool json) {
    using namespace sdMainUnit;
    host.Icmp().ReceiveTimeout = HostPingTimeout;
    host.SetAddressText(input);
    const bool scan = SplitPingInput(TrimSpaces(input)).scanMode;
    PingBtnClick(host);
    if (host.InputErrors() > 0)
        return kExitUsageError;
    if (!IsInetAddress(host.Icmp().Host)) {
        if (json)
            host.Note(" Unknown host " + host.Icmp().Host);
        return kExitUsageError;
    }
    return (scan ? ScanReplyCount : ReplyCount) > 0 ? kExitAnswered : kExitNoAnswer;
}

// Tools > Trace Route with HOST as the answer to its query; it succeeded when the host itself
// answered.
int RunTrace(ConsoleCommandHost& host, const std::string& target, int32_t timeoutMs, bool json) {
    host.QueueAnswer(target);
    TraceRoute1Click(host, timeoutMs);
    const std::string address = ResolveToDottedQuad(target);
    if (address.empty()) {
        if (json)
            host.Note("Unknown host.   " + target);
        return kExitUsageError;
    }
    return host.TargetAnswered(address) ? kExitAnswered : kExitNoAnswer;
}

// Tools > WHOIS with QUERY as the answer to its query; `timeoutMs` bounds the reading of the
// answer. It succeeded when a server answered, even with nothing.
int RunWhois(ConsoleCommandHost& host, const std::string& query, std::optional<int32_t> timeoutMs,
             bool json) {
    host.QueueAnswer(query);
    if (timeoutMs)
        host.Whois().ReadTimeout = *timeoutMs;
    WhoIs1Click(host);
    if (host.WhoisAnswered())
        return kExitAnswered;
    // The failure's message is a pane line; a JSON reader still learns why.
    if (json)
        for (const auto& line : host.HiddenLines())
            if (!line.empty())
                host.Note(line);
    return kExitNoAnswer;
}

} // namespace

int RunConsole(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    try {
        o = Parse(args);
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
        if (command != "ping" && command != "scan" && command != "trace" && command != "whois")
            throw UsageError{"unknown command " + command};
        if (o.words.size() != 2)
            throw UsageError{command + " needs exactly one " +
                             (command == "scan"    ? "RANGE"
                              : command == "whois" ? "QUERY"
                                                   : "HOST")};
        if (command != "scan" && (o.fast || o.times || o.names || o.paceMs))
            throw UsageError{"--fast, --pace, --times and --names are options of scan"};
        if (o.paceMs && !o.fast)
            throw UsageError{"--pace needs --fast"};
        if (command == "scan" && !SplitPingInput(TrimSpaces(o.words[1])).scanMode)
            throw UsageError{"scan needs a range: HOST...LAST or HOST...."};
    } catch (const UsageError& e) {
        err << "sondrel-cli: " << e.message << '\n' << kUsage;
        return kExitUsageError;
    }

    // The timeout is the one of what the input asks for (ping takes a range as the window does).
    StartRunState(o, SplitPingInput(TrimSpaces(o.words[1])).scanMode);
    ConsoleCommandHost host(out, err, o.json);
    host.SetShowReplyTimes(o.times);
    if (o.words[0] == "whois")
        return RunWhois(host, o.words[1], o.timeoutMs, o.json);
    if (o.words[0] == "trace")
        return RunTrace(host, o.words[1], o.timeoutMs.value_or(kTraceReceiveTimeoutMs), o.json);
    return RunPing(host, o.words[1], o.json);
}

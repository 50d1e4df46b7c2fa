// The line renderer: each report a command makes, as the results pane's lines, exactly as the
// window has always written them; and a host that shows lines receiving reports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "CommandHost.h"
#include "PaneLines.h"

namespace {

using Lines = std::vector<std::string>;
using Command = CommandFailure::Command;
using Kind = CommandFailure::Kind;

// This sets only the kind and the address. The time, name and the other fields keep their defaults
// unless a caller fills them in.
CommandResult Result(CommandResult::Kind kind, std::string address) {
    CommandResult r;
    r.kind = kind;
    r.address = std::move(address);
    return r;
}

// Reply fixes the address, 32 bytes and TTL 64, so only the time varies. A time of 0 renders as
// "<1ms".
CommandResult Reply(uint32_t ms) {
    CommandResult r = Result(CommandResult::Kind::Reply, "198.51.100.10");
    r.bytes = 32;
    r.timeMs = ms;
    r.ttl = 64;
    return r;
}

// The time column appears only when timeShown is set. The name column appears whenever a name is
// present, even an empty one, which leaves a trailing tab.
CommandResult Listed(uint32_t ms, bool timeShown, std::optional<std::string> name) {
    CommandResult r = Result(CommandResult::Kind::ListedHost, "198.51.100.7");
    r.timeMs = ms;
    r.timeShown = timeShown;
    r.name = std::move(name);
    return r;
}

// The no-reply case passes a minimum of 10000 above a maximum of 0, and every figure is expected
// to render as N/A.
HostPingCounters Counters(int32_t replies, int32_t min, int32_t max, int32_t total) {
    HostPingCounters c;
    c.replyCount = replies;
    c.minRoundTrip = min;
    c.maxRoundTrip = max;
    c.totalRoundTrip = total;
    return c;
}

// Each case pairs a report with the exact pane lines expected. An empty list means the report
// writes nothing to the pane itself, because its command writes a hop, or an error box shows an
// input refusal or a missing raw socket.
TEST(PaneLines, EachReportGivesTheLinesThePaneAlwaysShowed) {
    CommandResult late = Result(CommandResult::Kind::LateReply, "198.51.100.10");
    late.from = "203.0.113.1";
    // The name is used only to identify a failing case in the assertion message.
    const struct {
        const char* name;
        CommandReport report;
        Lines lines;
    } cases[] = {
        {"reply", Reply(7), {"  Reply from 198.51.100.10: bytes=32 time=7ms TTL=64"}},
        {"reply below 1 ms", Reply(0), {"  Reply from 198.51.100.10: bytes=32 time=<1ms TTL=64"}},
        {"late reply", late, {"  Reply from 203.0.113.1: Destination net unreachable."}},
        {"timeout", Result(CommandResult::Kind::Timeout, "x"), {"  Request timed out."}},
        {"lost echo", EchoLost{}, {"  Request timed out."}},
        {"listed", Listed(3, false, std::nullopt), {"198.51.100.7   "}},
        {"listed with time", Listed(0, true, std::nullopt), {"198.51.100.7   \t<1 ms"}},
        {"listed with time and name",
         Listed(12, true, "seven.lab"),
         {"198.51.100.7   \t12 ms\tseven.lab"}},
        {"listed with an empty name", Listed(12, false, ""), {"198.51.100.7   \t"}},
        {"hop: its command writes it", Result(CommandResult::Kind::Hop, "x"), {}},
        {"host ping header, address",
         HostPingStarted{"198.51.100.10", "198.51.100.10", "", false},
         {"", "Pinging 198.51.100.10 with 32 bytes of data:", ""}},
        {"host ping header, name typed",
         HostPingStarted{"198.51.100.10", "ten.lab", "", true},
         {"", "Pinging ten.lab [198.51.100.10] with 32 bytes of data:", ""}},
        {"host ping header, reverse name",
         HostPingStarted{"198.51.100.10", "ten.lab", "r.ten.lab", true},
         {"", "Pinging r.ten.lab [198.51.100.10] with 32 bytes of data:", ""}},
        {"host ping statistics",
         HostPingFinished{"198.51.100.10", Counters(3, 1, 9, 15)},
         {"", "Ping statistics for: 198.51.100.10",
          "       Packets: Sent = 4, Received = 3, Lost = 1 (25% loss),",
          "Approximate round trip times in milli-seconds:",
          "       Minimum = 1ms, Maximum = 9ms, Average = 5ms"}},
        {"host ping statistics, no reply",
         HostPingFinished{"x", Counters(0, 10000, 0, 0)},
         {"", "Ping statistics for: x",
          "       Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),",
          "Approximate round trip times in milli-seconds:",
          "       Minimum = N/A, Maximum = N/A, Average = N/A"}},
        {"scan header",
         ScanStarted{"198.51.100.1", "198.51.100.20"},
         {"", "Pinging IP address block range 198.51.100.1 to 198.51.100.20", ""}},
        {"scan end, one", ScanFinished{"198.51.100.20", 1, false}, {"", "Received 1 Reply."}},
        {"scan end, none", ScanFinished{"198.51.100.20", 0, false}, {"", "Received 0 Replies."}},
        {"scan stopped",
         ScanFinished{"198.51.100.9", 1, true},
         {"", "Terminated by operator at 198.51.100.9",
          "Received 1 Replies.  (Esc key pressed...incomplete)"}},
        {"trace header",
         TraceStarted{"203.0.113.10", "end.lab"},
         {"", "Tracing route to 203.0.113.10   end.lab", ""}},
        {"trace header, no name",
         TraceStarted{"203.0.113.10", ""},
         {"", "Tracing route to 203.0.113.10   ", ""}},
        {"trace end", TraceFinished{false}, {"", "Trace complete."}},
        {"trace stopped", TraceFinished{true}, {"", "(Esc key pressed...trace incomplete.)"}},
        {"ping: unknown host",
         CommandFailure{Command::Ping, Kind::UnknownHost, "nowhere.lab"},
         {"", " Unknown host nowhere.lab"}},
        {"trace: unknown host",
         CommandFailure{Command::Trace, Kind::UnknownHost, "nowhere.lab"},
         {"", "Unknown host.   nowhere.lab"}},
        {"range refused: a box", CommandFailure{Command::Ping, Kind::InputRefused, "x"}, {}},
        {"no raw socket: a box", CommandFailure{Command::Ping, Kind::NoRawSocket, "x"}, {}},
        {"WHOIS failure over two lines",
         CommandFailure{Command::Whois, Kind::NoAnswer,
                        "Socket Error # 111\r\nConnection refused."},
         {"Socket Error # 111", "Connection refused."}},
        {"WHOIS failure, lone line ends and a NUL",
         CommandFailure{Command::Whois, Kind::NoAnswer, std::string("a\rb\n\nc\0d", 8)},
         {"a", "b", "", "c"}},
        {"WHOIS failure, empty", CommandFailure{Command::Whois, Kind::NoAnswer, ""}, {""}},
        {"RDAP failure: one line as it is",
         CommandFailure{Command::Rdap, Kind::StepFailed, "x.lab was not found at rdap.lab."},
         {"x.lab was not found at rdap.lab."}},
    };
    // Statistics show Sent = 4 in both cases. Three replies therefore give Lost = 1 (25%), and an
    // average of 15 / 3 = 5 ms. WHOIS failures split at "\r\n", a lone "\r" or "\n", and drop
    // everything after a NUL: "a\rb\n\nc\0d" becomes a, b, "", c.
    for (const auto& c : cases)
        EXPECT_EQ(PaneLines(c.report), c.lines) << c.name;
}

// A host of lines and boxes only: what the window's results pane and error boxes would get.
class PaneHost : public CommandHost {
public:
    // All overrides write into one shared events log, so the test can check the order of lines,
    // results and boxes together.
    void AppendLine(const std::string& line) override { events.push_back(line); }
    void AppendBlockCaretAtFirst(LineBlock&) override { events.push_back("block"); }
    void ReportResult(const CommandResult& r) override { events.push_back("result " + r.address); }
    // Left empty because these reports never need events dispatched.
    void ProcessMessages() override {}
    void ShowErrorBox(const std::string& caption, const std::string& message) override {
        events.push_back("box " + caption + ": " + message);
    }
    Lines events;
};

// The expected events show the order Report follows. A result's pane lines come first, then
// ReportResult. An input refusal produces only a box captioned "Sondrel Input Error", and a
// missing raw socket produces only a box captioned "Sondrel". Other reports produce only their
// pane lines.
TEST(PaneLines, AHostOfLinesAppendsThemThenPassesOnTheResultOrShowsTheBox) {
    PaneHost host;
    host.Report(Reply(7));
    host.Report(
        CommandFailure{Command::Ping, Kind::InputRefused, "The ping to Octant must be numerical"});
    host.Report(CommandFailure{Command::Ping, Kind::NoRawSocket, "Pings need raw ICMP sockets."});
    host.Report(TraceFinished{false});
    EXPECT_EQ(host.events,
              (Lines{"  Reply from 198.51.100.10: bytes=32 time=7ms TTL=64", "result 198.51.100.10",
                     "box Sondrel Input Error: The ping to Octant must be numerical",
                     "box Sondrel: Pings need raw ICMP sockets.", "", "Trace complete."}));
}

} // namespace

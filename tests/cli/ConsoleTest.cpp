// sondrel-cli without the network: what it refuses, and its JSON read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "ConsoleCommandHost.h"
#include "ConsoleMain.h"
#include "JsonResult.h"

namespace {

// Each usage error exits with kExitUsageError and writes its reason and the usage text to standard
// error, leaving standard output empty. The cases also pin the limits of each option. Examples: a
// timeout that is negative, has trailing letters or is too large; intervals below 0.1, with four
// decimals or above 3600; hop counts from 1 to 255, ports from 1 to 65535 and flows from 1 to 64.
TEST(Console, UsageErrorsExitWithTwoAndSayWhy) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, "no command given"},
        {{"trample", "x"}, "unknown command trample"},
        {{"ping"}, "ping needs exactly one HOST"},
        {{"ping", "a", "b"}, "ping needs exactly one HOST"},
        {{"whois"}, "whois needs exactly one QUERY"},
        {{"trace", "x", "--names"}, "options of scan"},
        {{"scan", "198.51.100.10"}, "scan needs a range"},
        {{"--frobnicate", "ping", "x"}, "unknown option --frobnicate"},
        {{"ping", "x", "--timeout"}, "--timeout needs a value"},
        {{"ping", "x", "--timeout", "12a"}, "--timeout needs a number"},
        {{"ping", "x", "--timeout=-5"}, "--timeout needs a number"},
        {{"ping", "x", "--timeout", "99999999999"}, "--timeout needs a number"},
        {{"ping", "x", "--fast"}, "options of scan"},
        {{"scan", "198.51.100.1....", "--pace", "5"}, "--pace needs --fast"},
        {{"scan", "198.51.100.1....", "--json=yes"}, "--json takes no value"},
        {{"watch"}, "watch needs exactly one HOST"},
        {{"ping", "x", "--count", "3"}, "options of watch"},
        {{"trace", "x", "--report"}, "options of watch"},
        {{"watch", "x", "--count", "0"}, "--count needs a number of rounds"},
        {{"watch", "x", "--interval", "0.05"}, "--interval needs seconds from 0.1"},
        {{"watch", "x", "--interval", "0.1234"}, "--interval needs seconds from 0.1"},
        {{"watch", "x", "--interval", "."}, "--interval needs seconds from 0.1"},
        {{"watch", "x", "--interval", "3601"}, "--interval needs seconds from 0.1"},
        {{"watch", "x", "--max-hops", "0"}, "--max-hops needs a number of hops from 1 to 255"},
        {{"watch", "x", "--max-hops=256"}, "--max-hops needs a number of hops from 1 to 255"},
        {{"watch", "x", "--max-hops", "1e2"}, "--max-hops needs a number of hops"},
        {{"trace", "x", "--max-hops", "5"}, "options of watch"},
        {{"watch", "x", "--json", "--csv"}, "--json and --csv exclude each other"},
        {{"ping", "x", "--udp"}, "options of trace and watch"},
        {{"trace", "x", "--udp", "--tcp"}, "--udp and --tcp exclude each other"},
        {{"trace", "x", "--port", "53"}, "--port and --flows need --udp or --tcp"},
        {{"watch", "x", "--flows", "2"}, "--port and --flows need --udp or --tcp"},
        {{"trace", "x", "--udp", "--port", "0"}, "--port needs a number from 1 to 65535"},
        {{"trace", "x", "--tcp", "--port=65536"}, "--port needs a number from 1 to 65535"},
        {{"trace", "x", "--tcp", "--flows", "65"}, "--flows needs a number from 1 to 64"},
    };
    // Both checks look for substrings, so the reason and the usage text may appear in either order
    // on standard error.
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunConsole(c.args, out, err), kExitUsageError) << c.says;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("Usage: sondrel-cli"), std::string::npos);
        // Nothing reaches standard output when a command is refused for its usage.
        EXPECT_TRUE(out.str().empty()) << c.says;
    }
}

// These range errors are caught before any scan starts. Standard error then holds exactly one line
// with the "Sondrel Input Error: " prefix and no usage text, while standard output stays empty.
TEST(Console, RangeInputErrorsAreTheWindowsBoxesOnStandardError) {
    // Refused before any echo is sent, so no network is needed.
    const struct {
        std::string range, message;
    } cases[] = {
        {"127.0.0.10...1a", "The ping to Octant must be numerical"},
        {"127.0.0.10...255", "The ping to Octant must greater than 0 and less than 255"},
        {"127.0.0.20...10", "Ping to Octant cannot be less than the last IP address Octant"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(RunConsole({"scan", c.range}, out, err), kExitUsageError) << c.range;
        EXPECT_EQ(err.str(), "Sondrel Input Error: " + c.message + "\n");
        EXPECT_EQ(out.str(), "");
    }
}

// rfind(prefix, 0) only tests whether the output starts with the prefix. Help and version both go
// to standard output and exit with kExitAnswered.
TEST(Console, HelpAndVersionGoToStandardOutput) {
    std::ostringstream out, err;
    EXPECT_EQ(RunConsole({"--help"}, out, err), kExitAnswered);
    EXPECT_EQ(out.str().rfind("Usage: sondrel-cli", 0), 0u);
    std::ostringstream version, err2;
    EXPECT_EQ(RunConsole({"--version"}, version, err2), kExitAnswered);
    // Only the major version number is fixed by this check.
    EXPECT_EQ(version.str().rfind("sondrel-cli 1.", 0), 0u);
}

// Each CommandResult kind becomes one JSON object whose type member names that kind. A
// CommandResult with no kind set reads back as a reply. Members that are not set are left out, as
// the exact reply and timeout objects show.
TEST(Console, JsonResultsReadBackWithTheirMembers) {
    CommandResult reply;
    reply.address = "198.51.100.10";
    reply.bytes = 32;
    reply.timeMs = 7;
    reply.ttl = 64;
    auto j = nlohmann::json::parse(ResultToJson(reply));
    EXPECT_EQ(j,
              nlohmann::json::parse(
                  R"({"type":"reply","address":"198.51.100.10","bytes":32,"time_ms":7,"ttl":64})"));

    CommandResult late;
    late.kind = CommandResult::Kind::LateReply;
    late.address = "198.51.100.10";
    late.from = "203.0.113.200";
    late.timeMs = 0;
    j = nlohmann::json::parse(ResultToJson(late));
    EXPECT_EQ(j["type"], "late_reply");
    EXPECT_EQ(j["from"], "203.0.113.200");

    CommandResult listed;
    listed.kind = CommandResult::Kind::ListedHost;
    listed.address = "198.51.100.45";
    listed.timeMs = 0;
    listed.name = std::string("caf\xE9.lab"); // a Latin-1 byte from a resolver
    const std::string text = ResultToJson(listed);
    // The text must hold no newline, because JSON output is read back one object per line.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one object per line";
    j = nlohmann::json::parse(text);
    EXPECT_EQ(j["type"], "host");
    // The Latin-1 byte comes back in its two-byte UTF-8 form, so the line parses as valid JSON.
    EXPECT_EQ(j["name"], "caf\xC3\xA9.lab");

    CommandResult timeout;
    timeout.kind = CommandResult::Kind::Timeout;
    timeout.address = "198.51.100.11";
    EXPECT_EQ(nlohmann::json::parse(ResultToJson(timeout)),
              nlohmann::json::parse(R"({"type":"timeout","address":"198.51.100.11"})"));

    // A TCP hop: a silent flow's address is null; no MTU is known.
    CommandResult hop;
    hop.kind = CommandResult::Kind::Hop;
    hop.hop = 2;
    hop.state = "reply";
    hop.address = "203.0.113.6";
    hop.probe = "tcp";
    hop.flow = 40001;
    // Flows are grouped by answering address. An empty address becomes null, and so does an unset
    // MTU, while flow keeps the port the hop was traced with.
    hop.flowAddresses = {{"203.0.113.6", {40001}}, {"", {40002, 40003}}};
    EXPECT_EQ(nlohmann::json::parse(ResultToJson(hop)),
              nlohmann::json::parse(
                  R"({"type":"hop","hop":2,"state":"reply","address":"203.0.113.6","probe":"tcp",
                      "flow":40001,"mtu":null,"flows":[{"address":"203.0.113.6","flows":[40001]},
                      {"address":null,"flows":[40002,40003]}]})"));
}

// A failure reaches the exit status, and in JSON mode standard error, as the value it was
// reported as: the host keeps no line to read back, and a JSON run writes no line at all.
TEST(Console, TypedFailuresDecideTheExitStatusAndTheirTextInJsonMode) {
    using Command = CommandFailure::Command;
    using Kind = CommandFailure::Kind;
    // Each case runs in text mode and in JSON mode. Text mode writes the pane line and the failure
    // text to out. JSON mode writes nothing to out and sends the failure text to err. A box goes
    // to err in both modes, ahead of any JSON text.
    const struct {
        const char* name;
        CommandFailure failure;
        bool answered;
        int status;
        std::string textOut, jsonErr; // the text mode's output, the JSON mode's error output
        std::string boxErr = "";      // a box: written to standard error in both modes
    } cases[] = {
        {"unknown host",
         {Command::Ping, Kind::UnknownHost, "nowhere.lab"},
         false,
         kExitUsageError,
         "\n Unknown host nowhere.lab\n",
         " Unknown host nowhere.lab\n"},
        {"trace to an unknown host",
         {Command::Trace, Kind::UnknownHost, "nowhere.lab"},
         false,
         kExitUsageError,
         "\nUnknown host.   nowhere.lab\n",
         "Unknown host.   nowhere.lab\n"},
        {"refused range",
         {Command::Ping, Kind::InputRefused, "The ping to Octant must be numerical"},
         false,
         kExitUsageError,
         "",
         "",
         "Sondrel Input Error: The ping to Octant must be numerical\n"},
        {"no raw socket",
         {Command::Ping, Kind::NoRawSocket, "Pings need raw ICMP sockets."},
         true,
         kExitAnswered,
         "",
         "",
         "Sondrel: Pings need raw ICMP sockets.\n"},
        {"WHOIS without answer",
         {Command::Whois, Kind::NoAnswer, "Socket Error # 111\r\nRefused."},
         false,
         kExitNoAnswer,
         "Socket Error # 111\nRefused.\n",
         "Socket Error # 111\nRefused.\n"},
        {"RDAP query refused",
         {Command::Rdap, Kind::InputRefused, "x is no query."},
         false,
         kExitUsageError,
         "x is no query.\n",
         "x is no query.\n"},
        {"RDAP step failed, answered",
         {Command::Rdap, Kind::StepFailed, "stale copy used."},
         true,
         kExitAnswered,
         "stale copy used.\n",
         "stale copy used.\n"},
    };
    // In the WHOIS case, a message reported with CRLF prints with LF, while Failures() keeps the
    // message exactly as reported.
    for (const auto& c : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (json ? " (JSON)" : ""));
            std::ostringstream out, err;
            ConsoleCommandHost host(out, err, json);
            host.AppendLine("a pane line"); // in JSON mode written nowhere, kept nowhere
            host.Report(c.failure);
            // In these cases, UnknownHost and InputRefused give kExitUsageError, NoAnswer gives
            // kExitNoAnswer, and NoRawSocket and StepFailed with an answer give kExitAnswered.
            EXPECT_EQ(host.ExitStatus(c.answered), c.status);
            ASSERT_EQ(host.Failures().size(), 1u);
            EXPECT_EQ(host.Failures()[0].kind, c.failure.kind);
            EXPECT_EQ(host.Failures()[0].message, c.failure.message);
            EXPECT_EQ(out.str(), json ? "" : "a pane line\n" + c.textOut);
            EXPECT_EQ(err.str(), c.boxErr + (json ? c.jsonErr : ""));
        }
    }
    // No failure: the answer decides.
    std::ostringstream out, err;
    // With no failure recorded, the exit status follows only the answered flag.
    ConsoleCommandHost host(out, err, true);
    EXPECT_EQ(host.ExitStatus(true), kExitAnswered);
    EXPECT_EQ(host.ExitStatus(false), kExitNoAnswer);
}

} // namespace

// The two timeout dialogs against a window without a window: what is asked, what is kept,
// what the ICMP client gets, and the conversion error that ends the command.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "FakeCommandHost.h"
#include "StrToInt.h"
#include "TimeoutOptions.h"

namespace {

// Both dialogs must show this prompt. The host records each query as caption|prompt|default, so
// the prompt sits in the middle of every expected query string.
constexpr const char* kPrompt = "Enter new timeout in milliseconds (1000 = 1 Second)";

// One answer typed into a timeout dialog, and what the dialog must leave behind.
struct TimeoutCase {
    std::optional<std::string> answer; // nullopt: Cancel
    int32_t value;                     // the timeout afterwards (it starts at 1234)
    std::string error;                 // the conversion error, if any
};

// The client starts at 4000 so that a copy of the timeout into it shows.
const TimeoutCase kCases[] = {
    {"", 1234, "'' is not a valid integer value"},
    {" 5", 1234, ""},
    {"-1", 1234, ""},
    {"abc", 1234, ""},
    {"0", 0, ""},
    {"005000", 5000, ""},
    {"2147483647", 2147483647, ""},
    {"2147483648", 1234, "'2147483648' is not a valid integer value"},
    {"99999999999999999999", 1234, "'99999999999999999999' is not a valid integer value"},
    {std::string(254, '0') + "7", 7, ""},
    {std::nullopt, 1234, ""},
};

// Labels a case in failure messages. The answer is quoted so that leading spaces, as in " 5", stay
// visible, and a nullopt answer reads as Cancel.
std::string Describe(const TimeoutCase& c) {
    return c.answer ? "\"" + *c.answer + "\"" : "Cancel";
}

// Runs one dialog as the window's handler boundary would: the error ends the command.
std::string RunDialog(void (*dialog)(WindowControls&, WindowRunState&), FakeCommandHost& host) {
    // Only EConvertError is caught and turned into its message. Any other exception escapes and
    // fails the test, and a normal return gives the empty string that the error-free cases expect.
    try {
        dialog(host, host.state);
    } catch (const EConvertError& e) {
        return e.what();
    }
    return {};
}

// Only all-digit answers within int32 are stored. " 5", "-1" and "abc" keep 1234 without any
// error, while "" and values above 2147483647 throw. Leading zeros are accepted, so 254 zeros
// followed by 7 gives 7.
TEST(TimeoutDialogs, HostDialogKeepsDigitsOnlyAndSetsTheClientAfterOk) {
    for (const auto& c : kCases) {
        FakeCommandHost host;
        host.state.ping.hostPingTimeout = 1234;
        // The scan timeout is set to a distinct value to show that the host dialog never touches
        // it.
        host.state.ping.scanPingTimeout = 300;
        host.answers.push_back(c.answer);
        const std::string error = RunDialog(HostPingTimeout1Click, host);

        ASSERT_EQ(host.queries.size(), 1u);
        // The default offered is the current host timeout, 1234.
        EXPECT_EQ(host.queries[0], std::string("Host Ping Timeout|") + kPrompt + "|1234");
        EXPECT_EQ(error, c.error) << Describe(c);
        EXPECT_EQ(host.state.ping.hostPingTimeout, c.value) << Describe(c);
        EXPECT_EQ(host.state.ping.scanPingTimeout, 300) << Describe(c);
        // OK without an error copies the (possibly unchanged) value; Cancel and the error
        // leave the client alone.
        const bool copied = c.answer && c.error.empty();
        // For example, "abc" is an OK without an error, so the unchanged 1234 is still copied and
        // replaces 4000. An empty answer throws, so 4000 remains.
        EXPECT_EQ(host.Icmp().ReceiveTimeout, copied ? c.value : 4000) << Describe(c);
        // A conversion error reaches the caller as an exception and never as an error box.
        EXPECT_TRUE(host.errorBoxes.empty());
    }
}

// This uses the same answers and values as the host dialog. Here, however, even a successful OK
// changes only scanPingTimeout, and the client stays at 4000.
TEST(TimeoutDialogs, ScanDialogOnlyStoresTheValue) {
    for (const auto& c : kCases) {
        FakeCommandHost host;
        host.state.ping.hostPingTimeout = 5000;
        host.state.ping.scanPingTimeout = 1234;
        host.answers.push_back(c.answer);
        const std::string error = RunDialog(RangePingTimeout1Click, host);

        ASSERT_EQ(host.queries.size(), 1u);
        EXPECT_EQ(host.queries[0], std::string("Scan Ping Timeout|") + kPrompt + "|1234");
        EXPECT_EQ(error, c.error) << Describe(c);
        EXPECT_EQ(host.state.ping.scanPingTimeout, c.value) << Describe(c);
        EXPECT_EQ(host.state.ping.hostPingTimeout, 5000) << Describe(c);
        EXPECT_EQ(host.Icmp().ReceiveTimeout, 4000) << Describe(c);
    }
}

// The answer is read as a kind with an optional port and an optional "flows N", ignoring case and
// surrounding spaces. An omitted port gives 0 and omitted flows give 1. Any rejected answer keeps
// all three settings: port 0 or 65536, flows 0 or 65, a port or flows given with icmp, a dangling
// or misspelt "flows", or extra tokens.
TEST(TraceProbeDialog, ReadsAKindAPortAndFlowsOrKeepsWhatWasThere) {
    struct ProbeCase {
        std::optional<std::string> answer;
        ProbeKind kind;
        uint16_t port;
        int flows;
    };
    // Starting from TCP to 8443 on 2 flows.
    const ProbeCase cases[] = {
        {"icmp", ProbeKind::IcmpEcho, 0, 1},
        {" UDP ", ProbeKind::Udp, 0, 1},
        {"udp 53", ProbeKind::Udp, 53, 1},
        {"tcp 65535", ProbeKind::Tcp, 65535, 1},
        {"udp 33434 flows 8", ProbeKind::Udp, 33434, 8},
        {"TCP Flows 64", ProbeKind::Tcp, 0, 64},
        {"tcp 0", ProbeKind::Tcp, 8443, 2},
        {"tcp 65536", ProbeKind::Tcp, 8443, 2},
        {"icmp 7", ProbeKind::Tcp, 8443, 2},
        {"icmp flows 8", ProbeKind::Tcp, 8443, 2},
        {"udp flows 0", ProbeKind::Tcp, 8443, 2},
        {"udp flows 65", ProbeKind::Tcp, 8443, 2},
        {"udp 53 flows", ProbeKind::Tcp, 8443, 2},
        {"udp 53 paths 4", ProbeKind::Tcp, 8443, 2},
        {"udp 53 flows 4 5", ProbeKind::Tcp, 8443, 2},
        {"sctp", ProbeKind::Tcp, 8443, 2},
        {"udp 5 6", ProbeKind::Tcp, 8443, 2},
        {std::nullopt, ProbeKind::Tcp, 8443, 2},
    };
    for (const auto& c : cases) {
        FakeCommandHost host;
        host.state.trace.kind = ProbeKind::Tcp;
        host.state.trace.port = 8443;
        host.state.trace.flows = 2;
        host.answers.push_back(c.answer);
        TraceProbe1Click(host, host.state);
        ASSERT_EQ(host.queries.size(), 1u);
        // The default shown is the current settings written back in the answer syntax, so Tcp on
        // 8443 with 2 flows becomes "tcp 8443 flows 2".
        EXPECT_EQ(host.queries[0], "Trace Route Probe|Probe with icmp, udp [port] [flows N] or "
                                   "tcp [port] [flows N]:|tcp 8443 flows 2");
        // The probe answer is wrapped in a TimeoutCase only so that Describe can label it; the
        // other two fields are unused.
        EXPECT_EQ(host.state.trace.kind, c.kind) << Describe({c.answer, 0, ""});
        EXPECT_EQ(host.state.trace.port, c.port) << Describe({c.answer, 0, ""});
        EXPECT_EQ(host.state.trace.flows, c.flows) << Describe({c.answer, 0, ""});
    }
}

// An explicit sign is accepted and the full int32 range is covered, including INT32_MIN. A lone
// sign, one below the range, a trailing space, an exponent and hex all throw.
TEST(StrToIntTest, SignsAndTheEdgesOfTheRange) {
    EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(StrToInt("+12"), 12);
    EXPECT_EQ(StrToInt("-0"), 0);
    for (const char* bad : {"-", "+", "-2147483649", "1 ", "1e3", "0x10"})
        EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
}

} // namespace

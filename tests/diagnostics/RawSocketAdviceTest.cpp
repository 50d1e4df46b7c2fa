// The message box for a ping that could not get a raw socket: its text for each reason, and
// that a front end shows it once, for that failure only.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "FakeCommandHost.h"
#include "IdException.h"
#include "RawSocketAdvice.h"

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The five helper-startup kinds end with the setcap command on its own line indented two blanks;
// HelperRefused and SocketError name their error but give no command.
TEST(RawSocketAdviceTest, SaysWhatFailedAndGivesTheCommandForTheHelper) {
    using Kind = RawSocketFailure::Kind;
    const std::string path = "/opt/sondrel/bin/sondrel-icmp-helper";
    const std::string command = "sudo /usr/sbin/setcap cap_net_raw+p " + path;
    struct Case {
        Kind kind;
        int error;
        std::string said;
        bool givesCommand;
    };
    const Case cases[] = {
        {Kind::HelperNotStarted, ENOENT, "could not be started: No such file or directory", true},
        {Kind::HelperLacksRight, EPERM, "does not have its capability", true},
        {Kind::HelperOnNosuidMount, EPERM, "mounted nosuid", true},
        {Kind::HelperEnded, 0, "ended without answering", true},
        {Kind::HelperSilent, 0, "did not answer in time", true},
        {Kind::HelperRefused, EMFILE, "could not open one: Too many open files", false},
        {Kind::SocketError, ENOBUFS, "opening one failed: No buffer space available", false},
    };
    for (const Case& c : cases) {
        const std::string text = RawSocketAdvice({c.kind, c.error, path});
        SCOPED_TRACE(text);
        EXPECT_TRUE(Has(text, "Pings need raw ICMP sockets"));
        // Where an errno is given, its system text is part of the message, as ENOENT gives "No
        // such file or directory".
        EXPECT_TRUE(Has(text, c.said));
        EXPECT_EQ(Has(text, "\n  " + command), c.givesCommand);
    }
}

// A path with a blank or an apostrophe is single-quoted, each apostrophe written as '\'' so the
// shell rejoins it; a plain path goes in unquoted.
TEST(RawSocketAdviceTest, PathsThatTheShellWouldSplitAreQuoted) {
    EXPECT_EQ(GrantCapabilityCommand("/home/a b/it's/sondrel-icmp-helper"),
              "sudo /usr/sbin/setcap cap_net_raw+p '/home/a b/it'\\''s/sondrel-icmp-helper'");
    EXPECT_EQ(GrantCapabilityCommand("/usr/bin/sondrel-icmp-helper"),
              "sudo /usr/sbin/setcap cap_net_raw+p /usr/bin/sondrel-icmp-helper");
}

// Rethrowing inside a catch makes the given exception the one being handled when
// ExplainEchoFailure runs.
void FailEcho(FakeCommandHost& host, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        ExplainEchoFailure(host);
    }
}

// Only EIdInvalidSocket leads to a box, and only once per host; an ICMP or other socket error
// counts as a lost echo.
TEST(RawSocketAdviceTest, OnlyTheHostsFirstSocketFailureShowsABox) {
    FakeCommandHost host;
    const RawSocketFailure missing{RawSocketFailure::Kind::HelperNotStarted, ENOENT, "/x/h"};
    FailEcho(host, std::make_exception_ptr(EIdIcmpException("Non-echo type response received")));
    FailEcho(host, std::make_exception_ptr(EIdSocketError(11001)));
    EXPECT_TRUE(host.errorBoxes.empty()) << "other failures are only lost echoes";
    FailEcho(host, std::make_exception_ptr(EIdInvalidSocket(missing)));
    FailEcho(host, std::make_exception_ptr(EIdInvalidSocket(missing)));
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    EXPECT_EQ(host.errorBoxes[0].first, "Sondrel");
    // The caption is "Sondrel" and the message is exactly the advice for the failure carried by
    // the exception.
    EXPECT_EQ(host.errorBoxes[0].second, RawSocketAdvice(missing));

    // Another front end (the console beside the window) explains its own first failure.
    FakeCommandHost other;
    FailEcho(other, std::make_exception_ptr(EIdInvalidSocket(missing)));
    // The second host has shown nothing before, so its first failure gets the same single box.
    EXPECT_EQ(other.errorBoxes, host.errorBoxes);
    EXPECT_EQ(host.errorBoxes.size(), 1u);
}

} // namespace

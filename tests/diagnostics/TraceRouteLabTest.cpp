// Trace route in the lab: real Linux routers for the hops, the scripted peer for targets that
// misbehave, loopback and the lab's own address; names from the lab's hosts file.
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <thread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "FakeCommandHost.h"
#include "Lab.h"
#include "LabPeer.h"
#include "LabRouters.h"
#include "LinePattern.h"
#include "SequenceSpace.h"
#include "TickCount.h"
#include "TraceRoute.h"

namespace {

// Router 2 (203.0.113.6) has no name, so its line ends with an empty name column.
const char kTraceLabHosts[] = "127.0.0.1\tlocalhost\n"
                              "203.0.113.2\tr1.lab\n"
                              "203.0.113.10\tr3.lab\n"
                              "203.0.113.14\tend.lab\n"
                              "203.0.113.254\tself.lab\n"
                              "198.51.100.41\tother.lab\n";

const char kQuery[] = "Sondrel Trace Route|Enter the domain or IP to perform Trace Route on:|";
const char kEscEnd[] = "(Esc key pressed...trace incomplete.)";

// Short waits for silent hops; one test runs with the command's own.
constexpr int32_t kShortTimeout = 1000;

// Expected lines (LinePattern.h): "#" is a router time below the short timeout, so that a
// timeout's own round trip never passes for a report's.

// The whole pane of a trace: header, hop lines, end lines.
std::vector<std::string> Trace(const std::string& target, const std::string& name,
                               std::vector<std::string> hops, const char* end = "Trace complete.") {
    std::vector<std::string> lines{"", "Tracing route to " + target + "   " + name, ""};
    lines.insert(lines.end(), hops.begin(), hops.end());
    lines.insert(lines.end(), {"", end});
    return lines;
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

class TraceRouteLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::WriteHosts(kTraceLabHosts);
    }
    void TearDown() override { SetTickCountSource({}); }

    // Answers the query with `typed` and runs the command; then checks what every trace
    // that got past the query leaves behind.
    void Run(const std::string& typed, int32_t timeout = kShortTimeout) {
        host_.answers.push_back(typed);
        host_.state.trace.receiveTimeout = timeout;
        const int descriptors = OpenDescriptors();
        TraceRoute1Click(host_, host_.state);
        ExpectFinished(descriptors);
    }

    void ExpectFinished(int descriptorsBefore) {
        EXPECT_EQ(host_.busyDepth, 0);
        EXPECT_FALSE(host_.readOnly);
        EXPECT_FALSE(host_.AbortRequested());
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "the trace's client outlived it";
        ASSERT_FALSE(host_.statusTexts.empty());
        EXPECT_EQ(host_.statusTexts.back(), "Trace complete.");
        ASSERT_EQ(host_.queries.size(), 1u);
        EXPECT_EQ(host_.queries[0], kQuery);
    }

    // TTLs of the echo requests that reached the peer, in order.
    std::vector<int> PeerTtls() const {
        std::vector<int> ttls;
        for (const auto& p : peer_->EchoRequests())
            ttls.push_back(p.Ttl());
        return ttls;
    }

    FakeCommandHost host_;
    std::unique_ptr<LabPeer> peer_;
};

// --- Real routers --------------------------------------------------------------------------

using TraceRouteRouters = TraceRouteLab;

TEST_F(TraceRouteRouters, ThreeAnsweringRoutersGiveOneLinePerRouterAndOneForTheTarget) {
    LabRouters routers(3);
    host_.RequestAbort(); // an Esc from before the trace does not count
    Run("end.lab");

    ExpectLines(host_.lines,
                Trace("203.0.113.14", "end.lab",
                      {"  1\t? ms\t203.0.113.2\tr1.lab", "  2\t? ms\t203.0.113.6\t",
                       "  3\t? ms\t203.0.113.10\tr3.lab", "  4\t? ms\t203.0.113.14\tend.lab"}));
    EXPECT_EQ(host_.statusTexts,
              (std::vector<std::string>{"Tracing route to 203.0.113.14", "Trace complete."}));
    EXPECT_EQ(host_.calls,
              (std::vector<std::string>{"InputQuery", "FocusAtStart", "BeginBusy", "EndBusy"}));
    // The window's own client is not the one that traced.
    EXPECT_EQ(host_.Icmp().SequenceCounter(), TIdIcmpClient::kFirstSequence);
    EXPECT_TRUE(host_.Icmp().Host.empty());
}

struct TimeoutCase {
    const char* name;
    std::set<int> ignoreEcho;
    std::set<int> silent;
    std::vector<std::string> hops;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class TraceRouteTimeouts : public TraceRouteLab, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(TraceRouteTimeouts, PickTheRouterOrTheTimedOutLineByTheLastTimedOutHost) {
    LabRoutersConfig config;
    config.routers = 3;
    config.ignoreEcho = GetParam().ignoreEcho;
    config.silent = GetParam().silent;
    LabRouters routers(config);
    Run("203.0.113.14");
    ExpectLines(host_.lines, Trace("203.0.113.14", "end.lab", GetParam().hops));
}

INSTANTIATE_TEST_SUITE_P(
    Hops, TraceRouteTimeouts,
    testing::Values(
        // The direct echo to router 2 times out: its line shows the report's time.
        TimeoutCase{"RouterIgnoresEcho",
                    {2},
                    {},
                    {"  1\t? ms\t203.0.113.2\tr1.lab", "  2\t# ms\t203.0.113.6",
                     "  3\t? ms\t203.0.113.10\tr3.lab", "  4\t? ms\t203.0.113.14\tend.lab"}},
        // First timeout of the trace, no report yet: the target with router time 0.
        TimeoutCase{"FirstHopSilent",
                    {},
                    {1},
                    {"  1\t0 ms\t203.0.113.14", "  2\t? ms\t203.0.113.6\t",
                     "  3\t? ms\t203.0.113.10\tr3.lab", "  4\t? ms\t203.0.113.14\tend.lab"}},
        // The second silent hop in a row is the plain timed-out line.
        TimeoutCase{"TwoSilentHops",
                    {},
                    {2, 3},
                    {"  1\t? ms\t203.0.113.2\tr1.lab", "  2\t# ms\t203.0.113.14",
                     "  3\t   *\tRequest timed out.", "  4\t? ms\t203.0.113.14\tend.lab"}},
        // After a router's timeout, a silent hop shows the target again.
        TimeoutCase{"SilentHopAfterARouterTimeout",
                    {1},
                    {2},
                    {"  1\t# ms\t203.0.113.2", "  2\t# ms\t203.0.113.14",
                     "  3\t? ms\t203.0.113.10\tr3.lab", "  4\t? ms\t203.0.113.14\tend.lab"}}),
    [](const testing::TestParamInfo<TimeoutCase>& info) { return std::string(info.param.name); });

TEST_F(TraceRouteRouters, UnreachableEndReportsTheRouterAndCompletes) {
    LabRoutersConfig config;
    config.routers = 2;
    config.end = LabEnd::Unreachable;
    LabRouters routers(config);
    Run("203.0.113.10");
    ExpectLines(host_.lines,
                Trace("203.0.113.10", "r3.lab",
                      {"  1\t? ms\t203.0.113.2\tr1.lab",
                       "  2\t   *\t203.0.113.6\treports destination net unreachable."}));
}

// --- This machine, unknown names, the scripted peer ----------------------------------------

using TraceRoutePeer = TraceRouteLab;

TEST_F(TraceRoutePeer, LoopbackAndOwnAddressAreOneHop) {
    peer_ = std::make_unique<LabPeer>(); // brings up the lab's own 203.0.113.254
    struct Case {
        std::string typed, address, name;
    };
    for (const Case& c : {Case{"127.0.0.1", "127.0.0.1", "localhost"},
                          Case{"self.lab", "203.0.113.254", "self.lab"}}) {
        SCOPED_TRACE(c.typed);
        host_.lines.clear();
        host_.queries.clear();
        Run(c.typed);
        ExpectLines(host_.lines,
                    Trace(c.address, c.name, {"  1\t? ms\t" + c.address + "\t" + c.name}));
    }
    EXPECT_TRUE(peer_->EchoRequests().empty());
}

TEST_F(TraceRoutePeer, UnresolvedNameShowsTheTypedTextAsItIs) {
    const uint16_t next = SequenceSpace::Process().Peek();
    for (const std::string typed : {"  nowhere .lab  ", ""}) {
        SCOPED_TRACE("\"" + typed + "\"");
        host_.lines.clear();
        host_.queries.clear();
        host_.statusTexts.clear();
        Run(typed);
        EXPECT_EQ(host_.lines, (std::vector<std::string>{"", "Unknown host.   " + typed}));
        EXPECT_EQ(host_.statusTexts, (std::vector<std::string>{"Trace complete."}));
    }
    EXPECT_EQ(SequenceSpace::Process().Peek(), next) << "an echo went out";
}

TEST_F(TraceRoutePeer, EchoWithinOneTickShowsLessThanOneMillisecond) {
    peer_ = std::make_unique<LabPeer>();
    peer_->Echo("198.51.100.20");
    peer_->Echo("198.51.100.21", 40);
    SetTickCountSource([] { return 777u; }); // every answer comes within the same tick
    Run("198.51.100.20");
    EXPECT_EQ(host_.lines.at(3), "  1\t<1 ms\t198.51.100.20\t");

    SetTickCountSource({});
    host_.lines.clear();
    host_.queries.clear();
    Run("198.51.100.21");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(host_.lines.at(3), m,
                                 std::regex("  1\t([0-9]+) ms\t198\\.51\\.100\\.21\t")))
        << host_.lines.at(3);
    EXPECT_GE(std::stoi(m[1].str()), 40);
}

TEST_F(TraceRoutePeer, EscDuringTimeoutsStopsAfterTheCurrentLine) {
    peer_ = std::make_unique<LabPeer>(); // 198.51.100.30 stays silent at every TTL
    // Esc once hop 3's wait has ended: the trace stops after that hop's line.
    host_.onAbortAsked = [this, pressed = false]() mutable {
        if (!pressed && host_.lines.size() == 6) {
            pressed = true;
            host_.RequestAbort();
        }
    };
    Run("198.51.100.30", 300);
    ExpectLines(host_.lines, Trace("198.51.100.30", "",
                                   {"  1\t0 ms\t198.51.100.30", "  2\t   *\tRequest timed out.",
                                    "  3\t   *\tRequest timed out."},
                                   kEscEnd));
    EXPECT_EQ(PeerTtls(), (std::vector<int>{1, 2, 3}));
}

TEST_F(TraceRoutePeer, EscWaitsForTheCommandsOwnFiveSecondTimeout) {
    peer_ = std::make_unique<LabPeer>();
    // Esc half a second into the first hop's wait, seen where the command next looks.
    std::atomic<bool> escPressed = false;
    std::thread key([&escPressed] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        escPressed = true;
    });
    host_.onAbortAsked = [this, &escPressed, pressed = false]() mutable {
        if (!pressed && escPressed) {
            pressed = true;
            host_.RequestAbort();
        }
    };
    const int64_t start = host_.Elapsed();
    Run("198.51.100.30", kTraceReceiveTimeoutMs);
    ExpectLines(host_.lines, Trace("198.51.100.30", "", {"  1\t0 ms\t198.51.100.30"}, kEscEnd));
    EXPECT_GE(host_.lineTimes.at(3) - start, 4900) << "the hop line came before the timeout";
    EXPECT_EQ(PeerTtls(), (std::vector<int>{1}));
    key.join();
}

// The peer answers every echo to .40 from .41: the loop test never sees the target.
class TraceRouteElsewhere : public TraceRouteLab {
protected:
    void SetUp() override {
        TraceRouteLab::SetUp();
        if (IsSkipped())
            return;
        peer_ = std::make_unique<LabPeer>();
        LabPeerAction answer = LabPeerAction::Echo();
        answer.from = "198.51.100.41";
        peer_->Script("198.51.100.40", {answer});
    }

    void ExpectHopsFromElsewhere(size_t count) {
        ASSERT_GE(host_.lines.size(), 3 + count);
        std::vector<int> ttls;
        for (size_t hop = 1; hop <= count; ++hop) {
            EXPECT_TRUE(LineMatches("  " + std::to_string(hop) + "\t? ms\t198.51.100.41\tother.lab",
                                    host_.lines[2 + hop]))
                << host_.lines[2 + hop];
            ttls.push_back(int(hop));
        }
        EXPECT_EQ(PeerTtls(), ttls);
    }
};

TEST_F(TraceRouteElsewhere, TargetAnsweringFromAnotherAddressGoesOnUntilEsc) {
    host_.onAbortAsked = [this, pressed = false]() mutable {
        if (!pressed && host_.lines.size() >= 3 + 20) {
            pressed = true;
            host_.RequestAbort();
        }
    };
    Run("198.51.100.40");
    ASSERT_GE(host_.lines.size(), 3u + 20 + 2);
    const size_t hops = host_.lines.size() - 5;
    EXPECT_LE(hops, 22u) << "Esc is seen after the next hop line";
    ExpectHopsFromElsewhere(hops);
    EXPECT_EQ(host_.lines.back(), kEscEnd);
}

TEST_F(TraceRouteElsewhere, EndsAtTheHopLimitWithoutAskingForAHigherTtl) {
    Run("198.51.100.40");
    ASSERT_EQ(host_.lines.size(), 3u + 255 + 3) << host_.lines.back();
    ExpectHopsFromElsewhere(255);
    EXPECT_EQ(std::vector<std::string>(host_.lines.end() - 3, host_.lines.end()),
              (std::vector<std::string>{"Hop limit of 255 reached.", "", "Trace complete."}));
    EXPECT_TRUE(host_.errorBoxes.empty());
}

TEST_F(TraceRoutePeer, ClientExceptionEndsTheTraceAndLeavesTheWindowUsable) {
    peer_ = std::make_unique<LabPeer>();
    peer_->Script("198.51.100.50", {LabPeerAction::Redirect("198.51.100.1", "198.51.100.2")});
    const int descriptors = OpenDescriptors();
    host_.answers.push_back("198.51.100.50");
    std::optional<std::string> message;
    host_.state.trace.receiveTimeout = kShortTimeout;
    try {
        TraceRoute1Click(host_, host_.state);
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Non-echo type response received") << "it goes on to the error report";
    ExpectFinished(descriptors);
    EXPECT_EQ(host_.lines, (std::vector<std::string>{"", "Tracing route to 198.51.100.50   ", ""}));

    // The next trace runs as usual.
    host_.lines.clear();
    host_.queries.clear();
    Run("127.0.0.1");
    ExpectLines(host_.lines, Trace("127.0.0.1", "localhost", {"  1\t? ms\t127.0.0.1\tlocalhost"}));
}

} // namespace

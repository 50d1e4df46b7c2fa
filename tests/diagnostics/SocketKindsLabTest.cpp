// The engine on every socket it can get, for both families: a raw socket of its own (root), an
// ICMP datagram socket (no raw-socket right, the lab's ping_group_range holding our group) and
// the helper's (neither). The same lines each time, the address of the family in its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandOptions.h"
#include "FakeCommandHost.h"
#include "Lab.h"
#include "LabPeer.h"
#include "LabRouters.h"
#include "LabUser.h"
#include "LinePattern.h"
#include "PingCommand.h"
#include "RawSocketHelperClient.h"
#include "TraceRoute.h"

namespace {

enum class Kind { OwnRaw, Datagram, Helper };

struct Case {
    Kind kind;
    bool ipv6;
};

std::string Name(const testing::TestParamInfo<Case>& info) {
    const char* kinds[] = {"OwnRaw", "Datagram", "Helper"};
    return std::string(kinds[int(info.param.kind)]) + (info.param.ipv6 ? "IPv6" : "IPv4");
}

class SocketKinds : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        RawSocketHelperClient::Instance().SetHelperPath(SONDREL_HELPER_PATH);
        const Kind kind = GetParam().kind;
        if (kind != Kind::OwnRaw)
            withoutRight_.emplace();
        groups_.emplace(kind == Kind::Datagram ? lab::PingGroups::Allow(::getgid())
                                               : lab::PingGroups::RefuseAll());
    }
    void TearDown() override { RawSocketHelperClient::Instance().Stop(); }

    // The address of the family: IPv4 or its IPv6 counterpart.
    std::string Pick(const std::string& v4, const std::string& v6) const {
        return GetParam().ipv6 ? v6 : v4;
    }

    // No advice box: the kind under test served every echo.
    void ExpectNoBox() const { EXPECT_TRUE(host_.errorBoxes.empty()); }

    FakeCommandHost host_;
    std::optional<lab::WithoutRawSocketRight> withoutRight_;
    std::optional<lab::PingGroups> groups_;
};

// The first echo's answer comes too late: a timeout line, then three replies.
TEST_P(SocketKinds, HostPingOfANameGivesRepliesTimeoutsAndTheStatistics) {
    LabPeer peer;
    const std::string address = Pick("198.51.100.10", "2001:db8:100::10");
    // Only the family's address: a name with only an AAAA record falls back to it.
    lab::WriteHosts("127.0.0.1\tlocalhost\n" + address + "\tpeer.lab\n");
    peer.Echo(address, 0, 50);
    peer.ScriptNext(address, {LabPeerAction::LateEcho(900)});
    PingOptions options;
    options.hostPingTimeout = 400;
    const PingSummary summary = RunPingCommand("peer.lab", options, host_);
    EXPECT_EQ(summary.replies, 3);
    const std::string reply = "  Reply from " + address + ": bytes=32 time=?ms TTL=50";
    // The round trip lines after the packets' line depend on the times.
    ExpectLines(host_.lines,
                {"", "Pinging peer.lab [" + address + "] with 32 bytes of data:", "",
                 "  Request timed out.", reply, reply, reply, "", "Ping statistics for: " + address,
                 "       Packets: Sent = 4, Received = 3, Lost = 1 (25% loss),"},
                false);
    ExpectNoBox();
    EXPECT_EQ(peer.EchoRequestsTo(address).size(), 4u);
}

TEST_P(SocketKinds, TraceListsTheRoutersAndTheHost) {
    LabRouters routers(3);
    lab::WriteHosts("127.0.0.1\tlocalhost\n");
    const std::string end = Pick(routers.EndAddress(), routers.EndAddress6());
    TraceOptions options;
    options.receiveTimeout = 1000;
    const TraceSummary summary = RunTraceRoute(end, options, host_);
    EXPECT_TRUE(summary.targetAnswered);
    std::vector<std::string> expected{"", "Tracing route to " + end + "   ", ""};
    for (int i = 1; i <= 3; ++i)
        expected.push_back("  " + std::to_string(i) + "\t? ms\t" +
                           Pick(LabRouters::RouterAddress(i), LabRouters::RouterAddress6(i)) +
                           "\t");
    expected.insert(expected.end(), {"  4\t? ms\t" + end + "\t", "", "Trace complete."});
    ExpectLines(host_.lines, expected);
    ExpectNoBox();
}

TEST_P(SocketKinds, AnUnreachableReportEndsTheTrace) {
    LabRoutersConfig config;
    config.routers = 1;
    config.end = LabEnd::Unreachable;
    LabRouters routers(config);
    lab::WriteHosts("127.0.0.1\tlocalhost\n");
    const std::string end = Pick(routers.EndAddress(), routers.EndAddress6());
    TraceOptions options;
    options.receiveTimeout = 1000;
    RunTraceRoute(end, options, host_);
    const std::string r1 = Pick(LabRouters::RouterAddress(1), LabRouters::RouterAddress6(1));
    // The last router has no way on: its report is the first hop's line.
    ExpectLines(host_.lines,
                {"", "Tracing route to " + end + "   ", "",
                 "  1\t   *\t" + r1 + "\treports destination net unreachable.", "",
                 "Trace complete."},
                false);
    ExpectNoBox();
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SocketKinds,
                         testing::Values(Case{Kind::OwnRaw, false}, Case{Kind::OwnRaw, true},
                                         Case{Kind::Datagram, false}, Case{Kind::Datagram, true},
                                         Case{Kind::Helper, false}, Case{Kind::Helper, true}),
                         Name);

} // namespace

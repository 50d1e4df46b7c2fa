#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "ProbeTransport.h"
#include "RouteTable.h"
#include "RouteWatch.h"
#include "SequenceSpace.h"
#include "Target.h"

namespace {

// A path on which nothing ever answers: every request goes out and nothing comes back.
class SilentPath final : public ProbeTransport {
public:
    void Send(const IpAddress&, int32_t, const uint8_t*, size_t) override { ++sent; }
    int Receive(uint8_t*, int, int64_t& arrivedNs, int&) override {
        arrivedNs = 0;
        return 0;
    }
    std::vector<int> Descriptors() const override { return {}; }
    uint16_t Identifier() const override { return 1; }
    size_t sent = 0;
};

class RecordingSink final : public RouteWatchSink {
public:
    void RoundSent(uint64_t round, int hops) override { table.RoundSent(round, hops); }
    void ProbeSettled(const ProbeOutcome& outcome) override {
        ++settled[{outcome.round, outcome.hop}];
        allLost = allLost && outcome.kind == ProbeOutcome::Kind::Lost;
        table.Apply(outcome);
    }
    void RoundSettled(uint64_t round) override {
        rounds.push_back(round);
        table.RoundSettled(round);
    }
    std::map<std::pair<uint64_t, int>, int> settled;
    std::vector<uint64_t> rounds;
    bool allLost = true;
    RouteTable table;
};

// More probes outstanding than there are sequence numbers (a long timeout on a silent path of
// many hops): a probe waits for a free number instead of taking one still out, every probe
// settles once as lost, the rounds settle in order and the loss is all of it.
TEST(RouteWatchNumbers, MoreProbesOutThanNumbersStillSettleEveryRoundInOrder) {
    SequenceSpace space(8);
    SilentPath path;
    RecordingSink sink;
    RouteWatchOptions options;
    options.target = ReadHostTarget("198.51.100.1").address;
    options.intervalMs = kMinWatchIntervalMs;
    options.maxHops = 30;
    options.probeTimeoutMs = 40;
    options.rounds = 3;
    options.resolveNames = false;
    RouteWatchControl control;
    const RouteWatchSummary summary = RunRouteWatch(options, control, sink, path, space);

    EXPECT_EQ(summary.roundsSent, 3u);
    EXPECT_EQ(path.sent, 90u);
    EXPECT_EQ(sink.settled.size(), 90u);
    for (const auto& [probe, times] : sink.settled)
        EXPECT_EQ(times, 1) << "round " << probe.first << " hop " << probe.second;
    EXPECT_TRUE(sink.allLost);
    EXPECT_EQ(sink.rounds, (std::vector<uint64_t>{1, 2, 3}));
    ASSERT_FALSE(sink.table.Hops().empty());
    for (const HopRecord& hop : sink.table.Hops())
        EXPECT_EQ(hop.LossPercent(), 100.0) << "hop " << hop.hop;
    EXPECT_EQ(space.Outstanding(), 0u);
}

// A paused watch has nothing due: it sleeps until the stop wakes it, with no wake-up of its
// own meanwhile (it used to look every 200 ms).
TEST(RouteWatchNumbers, APausedWatchSleepsUntilStopped) {
    SequenceSpace space(8);
    SilentPath path;
    RecordingSink sink;
    RouteWatchOptions options;
    options.target = ReadHostTarget("198.51.100.1").address;
    options.resolveNames = false;
    RouteWatchControl control;
    control.SetPaused(true);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        control.Stop();
    });
    const RouteWatchSummary summary = RunRouteWatch(options, control, sink, path, space);
    stopper.join();
    EXPECT_EQ(summary.roundsSent, 0u);
    EXPECT_EQ(path.sent, 0u);
    // The pause's own wake-up, then the stop's.
    EXPECT_LE(summary.wakeups, 2u);
}

// A TCP-like path of two routers before the target, one connect out per flow, each answered
// at the next look.
class FlowPath final : public ProbeTransport {
public:
    void Send(const IpAddress&, int32_t, const uint8_t*, size_t) override { ++echoes; }
    int Receive(uint8_t*, int, int64_t&, int&) override { return 0; }
    std::vector<int> Descriptors() const override { return {}; }
    uint16_t Identifier() const override { return 1; }

    void SendFlow(const FlowProbe& probe) override {
        if (FlowBusy(probe.kind, probe.flow))
            ++overlaps;
        out[probe.flow] = {probe.sequence, probe.ttl};
        ports.insert(probe.port);
    }
    int ReceiveFlow(FlowReport& report, int&) override {
        if (out.empty())
            return 0;
        const auto [flow, probe] = *out.begin();
        out.erase(out.begin());
        report = FlowReport{};
        report.sequence = probe.first;
        report.answer = probe.second >= 3;
        report.type = report.answer ? 0 : 11;
        report.from = IpAddress::FromV4(htonl(0xCB007100u + uint32_t(probe.second)));
        return 1;
    }
    bool FlowBusy(ProbeKind, int flow) const override { return out.contains(flow); }
    uint16_t SourcePort(ProbeKind, int flow) const override { return uint16_t(40000 + flow); }

    std::map<int, std::pair<uint16_t, int>> out; // flow -> sequence, TTL
    std::set<uint16_t> ports;
    size_t echoes = 0, overlaps = 0;
};

class FlowSink final : public RouteWatchSink {
public:
    void RoundSent(uint64_t, int) override {}
    void ProbeSettled(const ProbeOutcome& o) override { outcomes.push_back(o); }
    void RoundSettled(uint64_t round) override { rounds.push_back(round); }
    std::vector<ProbeOutcome> outcomes;
    std::vector<uint64_t> rounds;
};

// Rounds take turns on the flows, each outcome names its flow's source port, and a flow never
// has two connects out, however many hops a round has.
TEST(RouteWatchFlows, RoundsTakeTurnsOnTheFlowsOneConnectOutPerFlow) {
    SequenceSpace space(64);
    FlowPath path;
    FlowSink sink;
    RouteWatchOptions options;
    options.target = ReadHostTarget("203.0.113.10").address;
    options.intervalMs = kMinWatchIntervalMs;
    options.maxHops = 6;
    options.probeTimeoutMs = 1000;
    options.rounds = 4;
    options.resolveNames = false;
    options.kind = ProbeKind::Tcp;
    options.flows = 2;
    RouteWatchControl control;
    const RouteWatchSummary summary = RunRouteWatch(options, control, sink, path, space);

    EXPECT_TRUE(summary.targetAnswered);
    EXPECT_EQ(path.echoes, 0u);
    EXPECT_EQ(path.overlaps, 0u);
    EXPECT_EQ(path.ports, (std::set<uint16_t>{kDefaultTcpProbePort}));
    EXPECT_EQ(sink.rounds, (std::vector<uint64_t>{1, 2, 3, 4}));
    for (const ProbeOutcome& o : sink.outcomes) {
        EXPECT_EQ(o.flow, int((o.round - 1) % 2)) << "round " << o.round;
        EXPECT_EQ(o.flowPort, 40000 + o.flow);
        EXPECT_EQ(o.kind,
                  o.hop >= 3 ? ProbeOutcome::Kind::TargetReply : ProbeOutcome::Kind::TimeExceeded)
            << "round " << o.round << " hop " << o.hop;
    }
    EXPECT_EQ(space.Outstanding(), 0u);
}

} // namespace

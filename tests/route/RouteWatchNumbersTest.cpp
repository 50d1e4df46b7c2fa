#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "ProbeTransport.h"
#include "RouteTable.h"
#include "RouteWatch.h"
#include "SequenceSpace.h"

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
    options.target = "198.51.100.1";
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

} // namespace

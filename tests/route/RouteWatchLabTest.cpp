// The route watch against the lab's scripted path: the figures after a fixed number of
// rounds, the export read back, pause, resume and stop on the wire, and the console's report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "ConsoleMain.h"
#include "ConsoleWatch.h"
#include "Lab.h"
#include "LabPeer.h"
#include "LabRouters.h"
#include "LabUser.h"
#include "RawSocketHelperClient.h"
#include "RouteExport.h"
#include "RouteTable.h"
#include "RouteWatch.h"
#include "ScriptedPath.h"
#include "Target.h"

namespace {

namespace path = scripted_path;

// SetUp passes half of this to the script, and the first test expects the first hop's first router
// to answer exactly that many rounds.
constexpr uint64_t kRounds = 20;

// Feeds each watch callback straight into a RouteTable, so that the tests can read the same
// figures the application would show.
class TableSink : public RouteWatchSink {
public:
    void RoundSent(uint64_t round, int hops) override { table.RoundSent(round, hops); }
    void ProbeSettled(const ProbeOutcome& outcome) override { table.Apply(outcome); }
    void RoundSettled(uint64_t round) override { table.RoundSettled(round); }
    void NameResolved(const std::string& address, const std::string& name) override {
        table.SetName(address, name);
    }
    RouteTable table;
};

class RouteWatchLab : public testing::Test {
protected:
    void SetUp() override {
        // Before anything else, the macro must let the fixture use the lab.
        SONDREL_REQUIRE_LAB();
        // The hosts line supplies the name the first test expects for the jittery hop through
        // NameResolved.
        lab::WriteHosts("127.0.0.1\tlocalhost\n203.0.113.203\tjitter.lab\n");
        peer_ = std::make_unique<LabPeer>();
        path::Script(*peer_, kRounds / 2);
        options_.target = ReadHostTarget(path::kTarget).address;
        // At 100 ms a round and a 1000 ms timeout, about ten rounds are awaiting their timeout at
        // any moment.
        options_.intervalMs = 100;
        options_.probeTimeoutMs = 1000;
    }

    std::unique_ptr<LabPeer> peer_;
    RouteWatchOptions options_;
};

// The run stops after kRounds rounds on its own, with no control call.
TEST_F(RouteWatchLab, EveryHopMatchesTheScriptedPathAfterTwentyRounds) {
    options_.rounds = kRounds;
    RouteWatchControl control;
    TableSink sink;
    const RouteWatchSummary summary = RunRouteWatch(options_, control, sink);
    EXPECT_EQ(summary.roundsSent, kRounds);
    EXPECT_TRUE(summary.targetAnswered);

    const auto& hops = sink.table.Hops();
    ASSERT_EQ(hops.size(), size_t(path::kHops)) << RouteReportText(sink.table);
    for (const auto& hop : hops)
        EXPECT_EQ(hop.sent, kRounds) << hop.hop;

    // The changed hop lists both its routers, half the answers each, and no loss.
    ASSERT_EQ(hops[0].addresses.size(), 2u);
    EXPECT_EQ(hops[0].addresses[0].address, path::kFirst);
    EXPECT_EQ(hops[0].addresses[1].address, path::kFirstChanged);
    EXPECT_EQ(hops[0].addresses[0].replies, kRounds / 2);
    EXPECT_EQ(hops[0].Current()->address, path::kFirstChanged);
    EXPECT_EQ(hops[0].LossPercent(), 0);

    // The scripted share of drops, within one probe's worth.
    EXPECT_NEAR(hops[1].LossPercent(), path::kLossShare, 100.0 / kRounds);

    // 20 and 40 ms in turn: both ends seen, the average between, the jitter about 20.
    const LatencyStatistics& jittery = hops[2].stats;
    EXPECT_EQ(hops[2].Current()->address, path::kJittery);
    EXPECT_GE(*jittery.Best(), path::kJitterLowMs);
    EXPECT_LT(*jittery.Best(), path::kJitterLowMs + 10);
    EXPECT_GE(*jittery.Worst(), path::kJitterHighMs);
    EXPECT_LT(*jittery.Worst(), path::kJitterHighMs + 25);
    EXPECT_NEAR(*jittery.Average(), 30, 8);
    EXPECT_NEAR(*jittery.Jitter(), 20, 7);
    // Twenty samples alternating 20 and 40 give a mean of 30, a squared deviation of 100 each, and
    // 2000 / 19 ≈ 105.3, whose root is ≈ 10.26.
    EXPECT_NEAR(*jittery.StandardDeviation(), 10.3, 4);
    EXPECT_EQ(hops[2].Current()->name, "jitter.lab");

    // The silent hop stays a row, and the target after it answers every time.
    EXPECT_TRUE(hops[3].addresses.empty());
    EXPECT_EQ(hops[3].LossPercent(), 100);
    EXPECT_EQ(hops[4].Current()->address, path::kTarget);
    EXPECT_EQ(hops[4].LossPercent(), 0);
    EXPECT_LT(*hops[4].stats.Average(), 20);

    // The export, read back, says the same.
    std::ostringstream json;
    WriteRouteJson(json, sink.table, RouteExportInfo{path::kTarget, "", 0.1});
    const auto root = nlohmann::json::parse(json.str());
    ASSERT_EQ(root["hops"].size(), size_t(path::kHops));
    EXPECT_EQ(root["rounds"], kRounds);
    EXPECT_EQ(root["hops"][1]["loss_pct"].get<double>(), hops[1].LossPercent());
    EXPECT_EQ(root["hops"][0]["addresses"].size(), 2u);
    // Every one of the 20 rounds appears in the history, so the default table keeps at least that
    // many samples.
    EXPECT_EQ(root["hops"][4]["history"].size(), kRounds);
    EXPECT_TRUE(root["hops"][3]["address"].is_null());
}

TEST_F(RouteWatchLab, PausedNothingGoesOutAndStoppedNothingEverDoes) {
    RouteWatchControl control;
    TableSink sink; // touched by the watch's thread only until it is joined
    std::thread watch([&] { RunRouteWatch(options_, control, sink); });
    // Waits for three rounds' worth of echo requests, so that the watch is running steadily before
    // it is paused.
    ASSERT_TRUE(peer_->WaitForEchoRequestsTo(path::kTarget, 3 * path::kHops, 5000));

    control.SetPaused(true);
    // The first wait lets any round already going out finish before the count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const size_t paused = peer_->EchoRequests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(peer_->EchoRequests().size(), paused) << "no rounds while paused";

    control.SetPaused(false);
    // After resuming, at least two more rounds must go out within the 5000 ms limit.
    EXPECT_TRUE(peer_->WaitForEchoRequests(paused + 2 * path::kHops, 5000)) << "resumed";

    control.Stop();
    // Joining first means any requests counted after this would come from nothing the watch still
    // has in flight.
    watch.join();
    const size_t stopped = peer_->EchoRequests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(peer_->EchoRequests().size(), stopped) << "no requests once stopped";
}

TEST_F(RouteWatchLab, WithoutTheRawSocketRightTheHelperCarriesTheProbes) {
    RawSocketHelperClient::Instance().SetHelperPath(SONDREL_HELPER_PATH);
    // The right is withheld only while this object lives, so the helper must carry the probes.
    lab::WithoutRawSocketRight noRight;
    options_.rounds = 8;
    RouteWatchControl control;
    TableSink sink;
    const RouteWatchSummary summary = RunRouteWatch(options_, control, sink);
    EXPECT_GT(RawSocketHelperClient::Instance().HelperPid(), 0) << "the helper was asked";
    // The helper is stopped before the hop checks, so a failed ASSERT does not leave it running.
    RawSocketHelperClient::Instance().Stop();
    EXPECT_TRUE(summary.targetAnswered);
    const auto& hops = sink.table.Hops();
    ASSERT_EQ(hops.size(), size_t(path::kHops)) << RouteReportText(sink.table);
    EXPECT_EQ(hops[0].stats.Received(), 8u);
    // Two of eight probes to the lossy hop are lost, the same share as the console's report test
    // shows.
    EXPECT_EQ(hops[1].stats.Lost(), 2u);
    EXPECT_EQ(hops[2].Current()->address, path::kJittery);
    EXPECT_EQ(hops[4].stats.Received(), 8u);
}

TEST_F(RouteWatchLab, ConsoleReportsOneJsonObjectPerHop) {
    std::ostringstream out, err;
    // With --report and --json, the console prints one JSON object per line, one line per hop.
    const int status = RunConsole({"--timeout", "1000", "watch", path::kTarget, "--count", "10",
                                   "--interval", "0.1", "--report", "--json"},
                                  out, err);
    EXPECT_EQ(status, kExitAnswered) << err.str();
    std::istringstream lines(out.str());
    std::string line;
    std::vector<nlohmann::json> hops;
    while (std::getline(lines, line))
        hops.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(hops.size(), size_t(path::kHops)) << out.str();
    for (size_t i = 0; i < hops.size(); ++i) {
        EXPECT_EQ(hops[i]["hop"], i + 1);
        EXPECT_EQ(hops[i]["sent"], 10);
        for (const char* key :
             {"address", "loss_pct", "last_ms", "avg_ms", "best_ms", "worst_ms", "stdev_ms"})
            EXPECT_TRUE(hops[i].contains(key)) << key;
    }
    EXPECT_EQ(hops[4]["address"], path::kTarget);
    // Two of ten dropped gives 20.0 percent.
    EXPECT_EQ(hops[1]["loss_pct"], 20.0) << "10 probes, the 4th and 8th dropped";
    EXPECT_TRUE(hops[3]["address"].is_null());
}

// A console watch left running keeps no record per probe: the hops' latest samples and the
// outcomes of the rounds still in flight (a probe timeout's worth), however many rounds.
TEST_F(RouteWatchLab, ConsoleWatchKeepsNoRecordPerProbe) {
    ConsoleWatchOptions options;
    options.count = 40;
    options.intervalMs = 100;
    options.probeTimeoutMs = 1000;
    std::vector<size_t> retained;
    // Records after every round how many per-probe records the table still holds.
    options.afterRound = [&](const RouteTable& table) {
        retained.push_back(table.RetainedRecords());
    };
    std::ostringstream out, err;
    EXPECT_EQ(RunConsoleWatch(path::kTarget, options, out, err), kExitAnswered) << err.str();
    ASSERT_EQ(retained.size(), 40u);
    // A timeout's worth of rounds (1000 / 100 = 10) plus 2 for the rounds at either edge, each
    // with one outcome per hop.
    const size_t inFlight = size_t(path::kHops) * (1000 / 100 + 2);
    // The extra kHops allows for one latest sample kept per hop.
    EXPECT_LE(*std::max_element(retained.begin(), retained.end()), inFlight + path::kHops);
    // Once every round has settled, at most one record per hop remains.
    EXPECT_LE(retained.back(), size_t(path::kHops)) << "every round settled at the end";
}

TEST_F(RouteWatchLab, ConsoleMaxHopsProbesNoFurther) {
    std::ostringstream out, err;
    // --max-hops 3 limits both the probes and the report to the first three hops.
    const int status = RunConsole({"--timeout", "1000", "watch", path::kTarget, "--count", "2",
                                   "--interval", "0.1", "--max-hops", "3", "--report", "--json"},
                                  out, err);
    EXPECT_EQ(status, kExitNoAnswer) << "the target is five hops away";
    std::istringstream lines(out.str());
    std::string line;
    std::vector<nlohmann::json> hops;
    while (std::getline(lines, line))
        hops.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(hops.size(), 3u) << out.str();
    EXPECT_EQ(hops[2]["hop"], 3);
}

TEST_F(RouteWatchLab, ConsoleWritesALinePerRoundAndAnUnknownHostIsAUsageError) {
    std::ostringstream out, err;
    EXPECT_EQ(RunConsole({"--timeout", "1000", "watch", path::kTarget, "--count", "3", "--interval",
                          "0.1"},
                         out, err),
              kExitAnswered);
    std::istringstream lines(out.str());
    std::string line;
    std::vector<std::string> rounds;
    // Only the per-round lines, which begin with "round ", are counted; other output is ignored.
    while (std::getline(lines, line))
        if (line.rfind("round ", 0) == 0)
            rounds.push_back(line);
    ASSERT_EQ(rounds.size(), 3u) << out.str();
    // The silent fourth hop is shown as "*", and in the third round the fifth hop shows the
    // target's address.
    EXPECT_NE(rounds[0].find("  4 *"), std::string::npos) << rounds[0];
    EXPECT_NE(rounds[2].find(std::string("  5 ") + path::kTarget), std::string::npos) << rounds[2];

    std::ostringstream out2, err2;
    // The name is not in the lab's hosts file, so it cannot resolve, and that counts as a usage
    // error.
    EXPECT_EQ(RunConsole({"watch", "no-such-host.lab", "--count", "1"}, out2, err2),
              kExitUsageError);
}

} // namespace

// The watch on real routers over each socket it may get: IPv6 on our own raw socket, and both
// families on a datagram socket, whose reports come from its error queue.
TEST(RouteWatchSockets, IPv6AndDatagramSocketsFollowARealPath) {
    SONDREL_REQUIRE_LAB();
    // Three routers and then the end host, so every case expects four rows.
    LabRouters routers(3);
    struct Case {
        bool ipv6;
        bool datagram;
    };
    // IPv4 and IPv6 over a datagram socket, and IPv6 over the raw socket.
    for (const Case c : {Case{false, true}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.ipv6 ? "IPv6" : "IPv4") + (c.datagram ? " datagram" : " raw"));
        // Held in optionals so that only the datagram cases drop the raw right and allow ping
        // sockets; both are released at the end of each pass.
        std::optional<lab::WithoutRawSocketRight> noRight;
        std::optional<lab::PingGroups> groups;
        if (c.datagram) {
            noRight.emplace();
            groups.emplace(lab::PingGroups::Allow(::getgid()));
        }
        RouteWatchOptions options;
        options.target =
            ReadHostTarget(c.ipv6 ? routers.EndAddress6() : routers.EndAddress()).address;
        options.intervalMs = 100;
        options.probeTimeoutMs = 1000;
        options.rounds = 5;
        RouteWatchControl control;
        TableSink sink;
        const RouteWatchSummary summary = RunRouteWatch(options, control, sink);
        // No case falls back to the helper, not even the datagram ones without the raw right.
        EXPECT_EQ(RawSocketHelperClient::Instance().HelperPid(), 0) << "no helper was needed";
        EXPECT_TRUE(summary.targetAnswered);
        const auto& hops = sink.table.Hops();
        ASSERT_EQ(hops.size(), 4u) << RouteReportText(sink.table);
        for (int i = 0; i < 4; ++i) {
            // Hops 1 to 3 are the routers, numbered from 1; hop 4 is the target's own address
            // text.
            const std::string expected = i < 3 ? (c.ipv6 ? LabRouters::RouterAddress6(i + 1)
                                                         : LabRouters::RouterAddress(i + 1))
                                               : options.target.Text();
            ASSERT_TRUE(hops[size_t(i)].Current()) << i;
            EXPECT_EQ(hops[size_t(i)].Current()->address, expected) << i;
            EXPECT_EQ(hops[size_t(i)].stats.Received(), 5u) << i;
        }
    }
}

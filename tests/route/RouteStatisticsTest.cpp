// Hop figures and the route table without any network: latency statistics as a table of
// cases, the path's end and its trimming, addresses of a changed hop, reset, the bounded
// history, and the export read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LatencyStatistics.h"
#include "RouteExport.h"
#include "RouteTable.h"
#include "SampleRing.h"

namespace {

// Every other value, zero included, is fed to the statistics as a reply; the loop compares each
// probe against this marker with ==.
constexpr double kNone = -1; // a lost probe in a case's list

// One row of the table: the probes in the order they arrive, the expected loss percent, and each
// expected figure. An empty optional means the statistic must report no value at all.
struct StatisticsCase {
    const char* name;
    std::vector<double> probes;
    double loss;
    std::optional<double> last, avg, best, worst, stdev, jitter;
};

// Lets gtest name a failing parameter by its case name instead of printing its bytes.
void PrintTo(const StatisticsCase& c, std::ostream* out) {
    *out << c.name;
}

class LatencyStatisticsCases : public testing::TestWithParam<StatisticsCase> {};

// The ASSERT returns from this helper only, so a presence mismatch stops *actual from being
// dereferenced while the caller goes on to check the remaining figures.
void ExpectNear(const std::optional<double>& actual, const std::optional<double>& expected,
                const char* what) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

TEST_P(LatencyStatisticsCases, GiveTheFiguresOfTheirProbes) {
    const StatisticsCase& c = GetParam();
    LatencyStatistics stats;
    // Probes are fed in list order because Last and Jitter depend on the order in which answers
    // arrive.
    for (double ms : c.probes) {
        if (ms == kNone)
            stats.AddLoss();
        else
            stats.AddReply(ms);
    }
    EXPECT_NEAR(stats.LossPercent(), c.loss, 1e-9);
    ExpectNear(stats.Last(), c.last, "last");
    ExpectNear(stats.Average(), c.avg, "average");
    ExpectNear(stats.Best(), c.best, "best");
    ExpectNear(stats.Worst(), c.worst, "worst");
    ExpectNear(stats.StandardDeviation(), c.stdev, "stdev");
    ExpectNear(stats.Jitter(), c.jitter, "jitter");
}

// "Nothing" has a loss of 0, not 100, and no figures. "AllLost" has 100 and still no figures.
// "LossBetween" traces as follows: the replies 10 and 16 give a mean of 13 and deviations of 3
// each, so 18 over n-1 = 1 and a stdev of sqrt(18); 2 lost of 4 gives 50. "QuarterLost" loses 2 of
// 8, giving 25. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Route, LatencyStatisticsCases,
    testing::Values(
        StatisticsCase{"Nothing", {}, 0, {}, {}, {}, {}, {}, {}},
        StatisticsCase{"AllLost", {kNone, kNone}, 100, {}, {}, {}, {}, {}, {}},
        StatisticsCase{"One", {7.5}, 0, 7.5, 7.5, 7.5, 7.5, 0, 0},
        // 10, 20, 30, 40: mean 25, sample variance 166.67, successive differences all 10.
        StatisticsCase{"Rising", {10, 20, 30, 40}, 0, 40, 25, 10, 40, std::sqrt(500.0 / 3), 10},
        // Alternating 20 and 40: differences of 20 each time, however long it runs.
        StatisticsCase{
            "Alternating", {20, 40, 20, 40, 20, 40}, 0, 40, 30, 20, 40, std::sqrt(600.0 / 5), 20},
        // A loss between answers is no latency: the jitter compares the answers either side.
        StatisticsCase{
            "LossBetween", {10, kNone, 16, kNone}, 50, 16, 13, 10, 16, std::sqrt(18.0), 6},
        StatisticsCase{"QuarterLost", {5, 5, 5, kNone, 5, 5, 5, kNone}, 25, 5, 5, 5, 5, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The kind defaults to a router's TimeExceeded answer; callers pass TargetReply when the
// destination itself answers.
ProbeOutcome Reply(uint64_t round, int hop, const std::string& from, double ms,
                   ProbeOutcome::Kind kind = ProbeOutcome::Kind::TimeExceeded) {
    ProbeOutcome o;
    o.round = round;
    o.hop = hop;
    o.kind = kind;
    o.address = from;
    o.ms = ms;
    return o;
}

// Leaves kind, address and ms at ProbeOutcome's defaults, which the table counts as a loss, as the
// 100 percent loss of the silent hop shows.
ProbeOutcome Lost(uint64_t round, int hop) {
    ProbeOutcome o;
    o.round = round;
    o.hop = hop;
    return o;
}

// One round over a path of two routers (hop 2 silent) and the target at hop 3, with the
// first round's probes beyond the target answered by the target too.
void Round(RouteTable& table, uint64_t round, int hops, const std::string& first = "10.0.0.1") {
    // RoundSent comes first so the table knows how many hops the round covers. RoundSettled comes
    // last, because loss counts only settled rounds.
    table.RoundSent(round, hops);
    table.Apply(Reply(round, 1, first, 1.0));
    for (int hop = 3; hop <= hops; ++hop)
        table.Apply(Reply(round, hop, "10.0.0.9", 3.0 + hop, ProbeOutcome::Kind::TargetReply));
    // The loss is applied after higher hops have answered, so the table must accept outcomes out
    // of hop order.
    table.Apply(Lost(round, 2));
    table.RoundSettled(round);
}

// Round one probes 30 hops, and the target answers at hops 3 through 30, so the table trims to 3
// rows. The later three-hop rounds then bring every row to 4 sent.
TEST(RouteTable, EndsAtTheLowestHopTheTargetAnsweredAtAndKeepsTheSilentHopBeforeIt) {
    RouteTable table;
    Round(table, 1, 30);
    ASSERT_EQ(table.Hops().size(), 3u);
    EXPECT_EQ(table.EndHop(), 3);
    EXPECT_TRUE(table.Hops()[1].addresses.empty());
    EXPECT_EQ(table.Hops()[1].LossPercent(), 100);
    EXPECT_EQ(table.TargetHop()->Current()->address, "10.0.0.9");
    for (uint64_t round = 2; round <= 4; ++round)
        Round(table, round, 3);
    for (const auto& hop : table.Hops())
        EXPECT_EQ(hop.sent, 4u) << hop.hop;
    EXPECT_EQ(table.Hops()[2].stats.Received(), 4u);
}

TEST(RouteTable, ListsEveryAddressOfAChangedHopAndTheNewestAsCurrent) {
    RouteTable table;
    Round(table, 1, 3, "10.0.0.1");
    Round(table, 2, 3, "10.0.0.1");
    Round(table, 3, 3, "10.0.5.1");
    table.SetName("10.0.5.1", "new.example");
    const HopRecord& hop = table.Hops()[0];
    ASSERT_EQ(hop.addresses.size(), 2u);
    EXPECT_EQ(hop.addresses[0].address, "10.0.0.1");
    EXPECT_EQ(hop.addresses[0].replies, 2u);
    EXPECT_EQ(hop.addresses[1].replies, 1u);
    EXPECT_EQ(hop.Current()->name, "new.example");
}

// Round 2 applies replies without RoundSent. Hop 3 answering as a router clears the known end, and
// the target's reply at hop 4 sets it again and adds a row.
TEST(RouteTable, APathThatGrowsIsFollowedAgain) {
    RouteTable table;
    Round(table, 1, 3);
    // Hop 3 is now a router: the end is unknown until the target answers further on.
    table.Apply(Reply(2, 3, "10.0.0.3", 2.0));
    EXPECT_FALSE(table.EndHop());
    table.Apply(Reply(2, 4, "10.0.0.9", 4.0, ProbeOutcome::Kind::TargetReply));
    EXPECT_EQ(table.EndHop(), 4);
    EXPECT_EQ(table.Hops().size(), 4u);
}

// Latencies count as soon as they arrive, but loss.settled grows only when RoundSettled runs.
// Round 3 never settles, so settled stops at 2, and hop 2's two settled probes were both lost,
// giving 100.
TEST(RouteTable, LossCountsOnlyRoundsThatHaveSettled) {
    RouteTable table;
    Round(table, 1, 3);
    // Round 2: hop 1 answers, hop 2 is still out (its timeout is ahead); round 3 likewise.
    for (uint64_t round = 2; round <= 3; ++round) {
        table.RoundSent(round, 3);
        table.Apply(Reply(round, 1, "10.0.0.1", 1.0));
        table.Apply(Reply(round, 3, "10.0.0.9", 6.0, ProbeOutcome::Kind::TargetReply));
    }
    EXPECT_EQ(table.Hops()[0].stats.Received(), 3u) << "latencies count at once";
    EXPECT_EQ(table.Hops()[0].loss.settled, 1u);
    table.Apply(Lost(2, 2));
    table.RoundSettled(2);
    EXPECT_EQ(table.Hops()[0].loss.settled, 2u);
    EXPECT_EQ(table.Hops()[1].LossPercent(), 100);
    EXPECT_EQ(table.Hops()[2].loss.settled, 2u);
}

// After hop 1 answers and hops 2 to 30 are lost, only one silent row remains, and no end is known.
TEST(RouteTable, WhereNothingAnswersFurtherOneSilentRowShowsWhereItStops) {
    RouteTable table;
    table.RoundSent(1, 30);
    table.Apply(Reply(1, 1, "10.0.0.1", 1.0));
    for (int hop = 2; hop <= 30; ++hop)
        table.Apply(Lost(1, hop));
    ASSERT_EQ(table.Hops().size(), 2u);
    EXPECT_TRUE(table.Hops()[1].addresses.empty());
    EXPECT_FALSE(table.EndHop());

    RouteTable silent;
    silent.RoundSent(1, 30);
    for (int hop = 1; hop <= 30; ++hop)
        silent.Apply(Lost(1, hop));
    // When nothing answers, the table still shows a single silent row.
    EXPECT_EQ(silent.Hops().size(), 1u);
}

// The reply belongs to round 2, which went out before Reset, so the table drops it. The average of
// 1.0 confirms that the 50 ms reply never entered, and Rounds counts only round 3.
TEST(RouteTable, ResetStartsAgainAndIgnoresProbesOfEarlierRounds) {
    RouteTable table;
    Round(table, 1, 3);
    table.RoundSent(2, 3);
    table.Reset();
    EXPECT_TRUE(table.Hops().empty());
    table.Apply(Reply(2, 1, "10.0.0.1", 50.0)); // was out before the reset
    EXPECT_TRUE(table.Hops().empty());
    Round(table, 3, 3);
    EXPECT_EQ(table.Rounds(), 1u);
    EXPECT_EQ(table.Hops()[0].stats.Received(), 1u);
    EXPECT_EQ(table.Hops()[0].stats.Average(), 1.0);
}

TEST(SampleRing, KeepsTheNewestInOrderWithinItsCapacity) {
    // With a capacity of 3, pushing 1 through 5 leaves 3, 4 and 5, with index 0 the oldest.
    SampleRing<int> ring(3);
    for (int i = 1; i <= 5; ++i)
        ring.Push(i);
    ASSERT_EQ(ring.Size(), 3u);
    EXPECT_EQ(ring[0], 3);
    EXPECT_EQ(ring[2], 5);
    EXPECT_EQ(ring.Back(), 5);
}

// With a history of 10, 25 rounds leave rounds 25 - 10 + 1 = 16 through 25, while Received still
// counts all 25.
TEST(RouteTable, HistoryPerHopIsBoundedWhileTheFiguresCountEveryProbe) {
    RouteTable table(10);
    for (uint64_t round = 1; round <= 25; ++round)
        Round(table, round, 3);
    EXPECT_EQ(table.Hops()[0].history.Size(), 10u);
    EXPECT_EQ(table.Hops()[0].history[0].round, 16u);
    EXPECT_EQ(table.Hops()[0].stats.Received(), 25u);
}

TEST(RouteExport, JsonAndCsvCarryTheTableAndTheHistory) {
    RouteTable table;
    Round(table, 1, 3);
    Round(table, 2, 3, "10.0.5.1");
    table.SetName("10.0.0.9", "target.example");

    std::ostringstream json;
    WriteRouteJson(json, table, RouteExportInfo{"10.0.0.9", "target.example", 0.5});
    const auto root = nlohmann::json::parse(json.str());
    EXPECT_EQ(root["target"], "10.0.0.9");
    EXPECT_EQ(root["interval_s"], 0.5);
    EXPECT_EQ(root["rounds"], 2);
    ASSERT_EQ(root["hops"].size(), 3u);
    const auto& first = root["hops"][0];
    EXPECT_EQ(first["address"], "10.0.5.1");
    EXPECT_EQ(first["addresses"].size(), 2u);
    EXPECT_EQ(first["history"][0]["address"], "10.0.0.1");
    const auto& silent = root["hops"][1];
    EXPECT_TRUE(silent["address"].is_null());
    EXPECT_EQ(silent["loss_pct"], 100.0);
    EXPECT_TRUE(silent["history"][1]["ms"].is_null());
    EXPECT_EQ(root["hops"][2]["name"], "target.example");
    EXPECT_EQ(root["hops"][2]["avg_ms"], 6.0);

    // One hop object of the console's report is the same object without its history.
    auto withoutHistory = first;
    withoutHistory.erase("history");
    // HopJson returns text, so it is parsed before the comparison, which makes key order and
    // spacing irrelevant.
    EXPECT_EQ(nlohmann::json::parse(HopJson(table.Hops()[0])), withoutHistory);

    std::ostringstream csv;
    WriteRouteCsv(csv, table);
    std::istringstream lines(csv.str());
    std::string line;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream cells(line);
        while (std::getline(cells, field, ','))
            fields.push_back(field);
        // getline drops an empty last field, so it is added back to keep every row's column count
        // comparable.
        if (!line.empty() && line.back() == ',')
            fields.push_back("");
        rows.push_back(fields);
    }
    // One header row, 3 hop rows, and 6 sample rows (3 hops × 2 rounds). Hop rows start with "hop"
    // and sample rows with "sample".
    ASSERT_EQ(rows.size(), 1u + 3u + 6u);
    const size_t columns = rows[0].size();
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), columns);
    EXPECT_EQ(rows[1][0], "hop");
    // A hop's addresses share one field, separated by spaces, in the order they first appeared.
    EXPECT_EQ(rows[1][14], "10.0.0.1 10.0.5.1");
    // Percentages and latencies are written with three decimals; the first sample's 1.000 is hop
    // 1's 1.0 ms reply.
    EXPECT_EQ(rows[2][5], "100.000");
    EXPECT_EQ(rows[3][4], "target.example");
    EXPECT_EQ(rows[4][0], "sample");
    EXPECT_EQ(rows[4][8], "1.000");
}

} // namespace

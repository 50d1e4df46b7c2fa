// The figures over a host's history, raw samples and minute roll-ups alike, as the monitor
// window's table and `sondrel-cli history` show them: summed at once over rows, kept running
// over a sliding range of samples, and written as a line and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "HistoryExport.h"
#include "RangeFigures.h"

namespace {

constexpr int64_t kStart = 1'800'000'000'000; // Unix ms

HistoryRow Sample(int64_t timeMs, std::optional<double> rtt) {
    HistoryRow row;
    row.host = "a.lab";
    row.address = "198.51.100.1";
    row.timeMs = timeMs;
    row.lost = rtt ? 0 : 1;
    row.rttMs = rtt;
    return row;
}

HistoryRow Minute(int64_t timeMs, int sent, int lost, double avg, double min, double max) {
    HistoryRow row;
    row.host = "b.lab";
    row.address = "198.51.100.2";
    row.timeMs = timeMs;
    row.spanS = 60;
    row.sent = sent;
    row.lost = lost;
    if (sent > lost) {
        row.rttMs = avg;
        row.minMs = min;
        row.maxMs = max;
    }
    return row;
}

// The log's samples from `fromMs` on, as the rows the full recompute reads.
std::vector<HistoryRow> RowsOf(const SampleLog& log, int64_t fromMs) {
    std::vector<HistoryRow> rows;
    for (const CompactSample& s : log)
        if (s.timeMs >= fromMs)
            rows.push_back(
                Sample(s.timeMs, s.Answered() ? std::optional(double(s.rttMs)) : std::nullopt));
    return rows;
}

TEST(RangeFigures, SummariseRawSamplesAndRollUpsWeightingEachAnswer) {
    // 10, lost, 30 ms; then a minute of 58 answers averaging 20 ms (2 lost), 5..90 ms.
    const std::vector<HistoryRow> rows = {Sample(kStart, 10.0), Sample(kStart + 1000, {}),
                                          Sample(kStart + 2000, 30.0),
                                          Minute(kStart + 60000, 60, 2, 20, 5, 90)};
    const RangeFigures f = SummariseRows(rows);
    EXPECT_EQ(f.sent, 63);
    EXPECT_EQ(f.lost, 3);
    EXPECT_NEAR(f.LossPercent(), 100.0 * 3 / 63, 1e-9);
    EXPECT_NEAR(*f.average, (10 + 30 + 58 * 20.0) / 60, 1e-9);
    EXPECT_EQ(*f.minimum, 5);
    EXPECT_EQ(*f.maximum, 90);
    EXPECT_EQ(*f.last, 20);
    EXPECT_NEAR(*f.jitter, (20 + 10) / 2.0, 1e-9); // |30-10|, |20-30|

    const RangeFigures none = SummariseRows({Sample(kStart, {})});
    EXPECT_EQ(none.LossPercent(), 100);
    EXPECT_FALSE(none.average || none.last || none.jitter);
    EXPECT_EQ(SummariseRows({}).LossPercent(), 0);
}

void ExpectSameFigures(const RangeFigures& got, const RangeFigures& want, const std::string& at) {
    EXPECT_EQ(got.sent, want.sent) << at;
    EXPECT_EQ(got.lost, want.lost) << at;
    for (const auto& [name, g, w] :
         {std::tuple("last", got.last, want.last), std::tuple("average", got.average, want.average),
          std::tuple("minimum", got.minimum, want.minimum),
          std::tuple("maximum", got.maximum, want.maximum),
          std::tuple("jitter", got.jitter, want.jitter)}) {
        ASSERT_EQ(g.has_value(), w.has_value()) << name << " " << at;
        if (g) {
            EXPECT_NEAR(*g, *w, 1e-6) << name << " " << at;
        }
    }
}

TEST(RangeFigures, RunningFiguresEqualAFullRecomputeAsTheRangeSlides) {
    // Round trips (negative: lost), one a second, through a range of 10 s; fed `batch` at a
    // time, the log letting go of what is older than 15 s as the window's table does.
    const struct {
        const char* name;
        std::vector<float> rtts;
        size_t batch;
        size_t jumpAt = SIZE_MAX;
    } cases[] = {
        {"steady with losses", {5, 7, -1, 6, 9, -1, -1, 4, 8, 8, 3, 10, -1, 2, 7, 6, 5, 9}, 1},
        {"rising: the minimum leaves", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 1},
        {"falling: the maximum leaves", {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, 3},
        {"equal extremes", {4, 9, 4, 9, 4, 9, 1, 1, 9, 4, 4, 9, 9, 1, 4, 4, 9, 1, 4}, 2},
        {"a long outage then answers", {3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 2}, 1},
        {"all lost", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, 4},
        {"everything in one go", {5, 1, 8, -1, 2, 9, 3, -1, 7, 4, 6, 2, 8, 1, 5, 3}, 100},
        // The clock jumps 30 s after the sixth: the log lets go of samples still counted.
        {"a jump in time", {5, 1, 8, -1, 2, 9, 3, -1, 7, 4}, 1, 6},
    };
    constexpr int64_t kRangeMs = 10'000, kKeepMs = 15'000;
    for (const auto& c : cases) {
        SampleLog log;
        RunningFigures running;
        for (size_t next = 0; next < c.rtts.size();) {
            const size_t batch = std::min(c.batch, c.rtts.size() - next);
            for (size_t i = 0; i < batch; ++i, ++next) {
                log.push_back({kStart + int64_t(next) * 1000 + (next >= c.jumpAt ? 30'000 : 0),
                               c.rtts[next]});
                while (log.front().timeMs < log.back().timeMs - kKeepMs)
                    log.pop_front();
            }
            const int64_t from = log.back().timeMs - kRangeMs;
            running.Advance(log, batch, from);
            ExpectSameFigures(running.Figures(), SummariseRows(RowsOf(log, from)),
                              std::string(c.name) + " after " + std::to_string(next));
        }
        // The range moves on with nothing new: everything leaves it.
        running.Advance(log, 0, log.back().timeMs + 1);
        ExpectSameFigures(running.Figures(), RangeFigures{}, std::string(c.name) + " emptied");
    }
}

TEST(RangeFigures, WrittenAsALineAndAsOneSummaryObject) {
    const std::vector<HistoryRow> rows = {Sample(kStart, 10.0), Sample(kStart + 1000, {}),
                                          Sample(kStart + 2000, 30.0)};
    EXPECT_EQ(HistoryFiguresLine(SummariseRows(rows)),
              "Sent 3, lost 1 (33.3 % loss); last 30.000 ms, average 20.000 ms, minimum "
              "10.000 ms, maximum 30.000 ms, jitter 20.000 ms");
    EXPECT_EQ(HistoryFiguresLine(SummariseRows({Sample(kStart, {})})),
              "Sent 1, lost 1 (100.0 % loss); last -, average -, minimum -, maximum -, jitter -");

    std::ostringstream out;
    WriteHistoryFiguresJson(out, "a \"lab\"", kStart, kStart + 3000, SummariseRows(rows));
    ASSERT_EQ(out.str().back(), '\n');
    const auto j = nlohmann::json::parse(out.str());
    EXPECT_EQ(j["type"], "summary");
    EXPECT_EQ(j["host"], "a \"lab\"");
    EXPECT_EQ(j["from"], FormatHistoryTime(kStart));
    EXPECT_EQ(j["to"], FormatHistoryTime(kStart + 3000));
    EXPECT_EQ(j["sent"], 3);
    EXPECT_EQ(j["lost"], 1);
    EXPECT_EQ(j["loss_percent"], 33.333); // figures are written to the microsecond
    EXPECT_EQ(j["avg_ms"], 20.0);
    EXPECT_EQ(j["jitter_ms"], 20.0);

    out.str("");
    WriteHistoryFiguresJson(out, "a", kStart, kStart, SummariseRows({Sample(kStart, {})}));
    const auto none = nlohmann::json::parse(out.str());
    for (const char* key : {"last_ms", "avg_ms", "min_ms", "max_ms", "jitter_ms"})
        EXPECT_TRUE(none[key].is_null()) << key;
}

} // namespace

// What the Watch Route window costs after an hour at 0.1 s per round with 30 hops: the table
// filled with 36 000 rounds of synthetic outcomes (every tenth probe of hop 7 lost, the path's
// last hop the target), then the window's refresh cycle (a round's outcomes, the model's
// refresh, the table with its sparklines and the chart painted) timed over many cycles.
// Offscreen; prints figures only.
//
//   bench_route_views [cycles, default 200]
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableView>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "LatencyChart.h"
#include "RouteHopModel.h"
#include "RouteTable.h"
#include "SparklineDelegate.h"

namespace {

constexpr int kHops = 30;
constexpr uint64_t kRounds = 36000;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long PeakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void FeedRound(RouteTable& table, uint64_t round) {
    table.RoundSent(round, kHops);
    for (int hop = 1; hop <= kHops; ++hop) {
        ProbeOutcome o;
        o.round = round;
        o.hop = hop;
        if (!(hop == 7 && round % 10 == 0)) {
            o.kind =
                hop == kHops ? ProbeOutcome::Kind::TargetReply : ProbeOutcome::Kind::TimeExceeded;
            o.address = "203.0.113." + std::to_string(hop);
            o.ms = hop * 1.5 + double((round * 7 + uint64_t(hop)) % 13) / 4;
        }
        table.Apply(o);
    }
    table.RoundSettled(round);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    const long rssBefore = PeakRssKb();
    RouteTable table;
    const auto fillStart = Clock::now();
    for (uint64_t round = 1; round <= kRounds; ++round)
        FeedRound(table, round);
    const double fillMs = MsSince(fillStart);
    const long rssAfter = PeakRssKb();

    RouteHopModel model(table);
    QTableView view;
    view.setModel(&model);
    view.setItemDelegateForColumn(RouteHopModel::History, new SparklineDelegate(&view));
    view.resize(820, 760);
    LatencyChart chart(table);
    chart.resize(800, 220);
    QImage viewImage(view.size(), QImage::Format_RGB32);
    QImage chartImage(chart.size(), QImage::Format_RGB32);
    model.Refresh();

    std::vector<double> cycle;
    uint64_t round = kRounds;
    for (int i = 0; i < cycles; ++i) {
        const auto start = Clock::now();
        FeedRound(table, ++round);
        model.Refresh();
        chart.Refresh();
        view.render(&viewImage);
        chart.render(&chartImage);
        cycle.push_back(MsSince(start));
    }

    std::printf("Watch Route views after %llu rounds of %d hops (an hour at 0.1 s):\n",
                static_cast<unsigned long long>(kRounds), kHops);
    std::printf("  filling the table      %9.1f ms   (%.2f us per probe)\n", fillMs,
                fillMs * 1000.0 / double(kRounds * kHops));
    std::printf("  memory for the history %9.1f MiB (peak RSS growth)\n",
                double(rssAfter - rssBefore) / 1024.0);
    std::printf("  one refresh cycle      %9.2f ms median, %.2f ms worst of %d "
                "(a round, the model, table and chart painted; budget 100 ms)\n",
                Median(cycle), *std::max_element(cycle.begin(), cycle.end()), cycles);
    return 0;
}

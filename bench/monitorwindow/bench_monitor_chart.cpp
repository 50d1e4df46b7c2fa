// What the monitor window costs: redrawing 7 days of 10 hosts from minute roll-ups (one point
// per pixel column), reading those roll-ups from a history store, and how late the window's
// event loop dispatches while 100 hosts report live (a timer measuring its own lateness while
// rounds arrive and the views follow). Offscreen, no network: the window runs on a scripted
// feed. Prints figures only.
//
//   bench_monitor_chart [seconds of the live part, default 10]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "HistoryStore.h"
#include "MonitorChart.h"
#include "MonitorSink.h"
#include "MonitorWindow.h"
#include "RecordingNotifier.h"

namespace {

constexpr int kChartHosts = 10;
constexpr int64_t kMinute = 60'000;
constexpr int64_t kWeek = 7 * 24 * 60 * kMinute;
constexpr int kLiveHosts = 100;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// This thread's processor time: the machine may be shared, and wall time then says little.
double CpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

std::string Host(int i) {
    return "203.0.113." + std::to_string(i + 1);
}

// A week of minute roll-ups for host i: a daily swing, a noisy band, a lost minute an hour.
std::vector<HistoryRow> WeekOfMinutes(int i, int64_t from) {
    std::vector<HistoryRow> rows;
    rows.reserve(size_t(kWeek / kMinute));
    for (int64_t m = 0; m < kWeek / kMinute; ++m) {
        HistoryRow row;
        row.host = row.address = Host(i);
        row.timeMs = from + m * kMinute;
        row.spanS = 60;
        row.sent = 60;
        row.lost = m % 60 == 7 ? 3 : 0;
        const double base = 10 + 3 * i + 5 * std::sin(double(m) / 1440 * 6.283);
        row.rttMs = base;
        row.minMs = base - 2;
        row.maxMs = base + 4 + double(m % 17);
        rows.push_back(std::move(row));
    }
    return rows;
}

void ChartRedraw() {
    const int64_t now = NowMs();
    const int64_t from = now - kWeek;
    std::vector<MonitorChart::Series> series;
    size_t rows = 0;
    for (int i = 0; i < kChartHosts; ++i) {
        series.push_back({QString::fromStdString(Host(i)), WeekOfMinutes(i, from), nullptr});
        rows += series.back().rows.size();
    }
    MonitorChart chart;
    chart.resize(1200, 400);
    QImage image(chart.size(), QImage::Format_RGB32);
    std::vector<double> full, paint, fullCpu, paintCpu;
    for (int cycle = 0; cycle < 40; ++cycle) {
        std::vector<MonitorChart::Series> copy = series; // the window hands over fresh rows
        const auto start = Clock::now();
        const double cpu = CpuMs();
        chart.SetSeries(std::move(copy), from, now, QStringLiteral("7 d"));
        chart.render(&image);
        full.push_back(MsSince(start));
        fullCpu.push_back(CpuMs() - cpu);
        const auto paintStart = Clock::now();
        const double paintCpuStart = CpuMs();
        chart.render(&image);
        paint.push_back(MsSince(paintStart));
        paintCpu.push_back(CpuMs() - paintCpuStart);
    }
    std::printf("chart, 7 d of %d hosts (%zu minute roll-ups, %d columns):\n", kChartHosts, rows,
                int(chart.PlotArea().width()));
    std::printf("  redraw with decimation: median %.2f ms (processor %.2f ms), p90 %.2f ms, max "
                "%.2f ms\n",
                Percentile(full, 0.5), Percentile(fullCpu, 0.5), Percentile(full, 0.9),
                Percentile(full, 1.0));
    std::printf("  paint only:             median %.2f ms (processor %.2f ms), max %.2f ms\n",
                Percentile(paint, 0.5), Percentile(paintCpu, 0.5), Percentile(paint, 1.0));
}

void StoreRead(const QTemporaryDir& dir) {
    HistoryStore::Options options;
    options.path = dir.filePath(QStringLiteral("week.db")).toStdString();
    HistoryStore store(options);
    // A week of one sample a minute per host, rolled up as the monitor's upkeep does.
    const int64_t now = NowMs();
    const int64_t from = now - kWeek;
    const auto fillStart = Clock::now();
    for (int64_t day = 0; day < 7; ++day) {
        std::vector<HistoryRow> samples;
        for (int64_t m = day * 1440; m < (day + 1) * 1440; ++m)
            for (int i = 0; i < kChartHosts; ++i) {
                HistoryRow row;
                row.host = row.address = Host(i);
                row.timeMs = from + m * kMinute + 500;
                row.rttMs = 10.0 + i;
                samples.push_back(std::move(row));
            }
        store.Append(samples);
    }
    store.Maintain(now);
    const double fillMs = MsSince(fillStart);
    std::vector<double> reads;
    size_t rows = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        const auto start = Clock::now();
        rows = 0;
        for (int i = 0; i < kChartHosts; ++i)
            rows += store.Read(Host(i), from, now).size();
        reads.push_back(MsSince(start));
    }
    std::printf("history store, 7 d of %d hosts (filled and rolled up in %.0f ms):\n", kChartHosts,
                fillMs);
    std::printf("  read of %zu rows: median %.2f ms, max %.2f ms%s\n", rows, Percentile(reads, 0.5),
                Percentile(reads, 1.0), store.Persistent() ? "" : " (in memory)");
}

// The window with 100 hosts and an hour of their samples, fed a round every `intervalMs`; a
// timer due every 10 ms records how late each of its ticks comes.
void LiveDispatch(const QTemporaryDir& dir, int seconds, int range, int64_t intervalMs) {
    MonitorWindow::Setup setup;
    setup.dbPath = dir.filePath(QStringLiteral("live.db")).toStdString();
    setup.runMonitor = false;
    setup.notifier = std::make_shared<RecordingNotifier>();
    MonitorWindow window(setup);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QString list;
    for (int i = 0; i < kLiveHosts; ++i)
        list += QString::fromStdString(Host(i)) + QLatin1Char(' ');
    window.AddHosts(list);
    window.RangeBox->setCurrentIndex(range);
    window.show();
    MonitorSink& feed = window.Feed();

    uint64_t round = 0;
    auto Round = [&](int64_t timeMs) {
        std::vector<MonitorSample> samples;
        samples.reserve(kLiveHosts);
        for (int i = 0; i < kLiveHosts; ++i) {
            MonitorSample s;
            s.host = s.address = Host(i);
            s.timeMs = timeMs;
            if ((round + uint64_t(i)) % 50 != 0)
                s.rttMs = 5 + i % 20 + double(round % 7);
            s.state = HostState::Up;
            samples.push_back(std::move(s));
        }
        feed.RoundSettled(++round, samples);
    };
    // The hour before, as after a restart of a long run.
    const int64_t now = NowMs();
    for (int64_t t = now - 3600 * 1000; t < now; t += std::max<int64_t>(intervalMs, 1000))
        Round(t);
    window.RefreshViews();

    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    int64_t due = 10;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const int64_t at = clock.elapsed();
        lateness.push_back(double(std::max<int64_t>(0, at - due)));
        due = at + 10;
    });
    QTimer rounds;
    rounds.setInterval(int(intervalMs));
    int changes = 0;
    QObject::connect(&rounds, &QTimer::timeout, [&] {
        Round(NowMs());
        // Now and then a host changes state, as an event and a notification.
        if (round % 20 == 0) {
            HistoryEvent e;
            e.host = e.address = Host(changes % kLiveHosts);
            e.timeMs = NowMs();
            e.from = changes % 2 ? HostState::Down : HostState::Up;
            e.to = changes % 2 ? HostState::Up : HostState::Down;
            feed.StateChanged(e);
            ++changes;
        }
    });
    probe.start();
    rounds.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    const QStringList names = {QStringLiteral("5 min"), QStringLiteral("1 h"),
                               QStringLiteral("24 h"), QStringLiteral("7 d"),
                               QStringLiteral("30 d")};
    std::printf("live, %d hosts, a round every %lld ms, range %s, %d s (%zu ticks, %d changes):\n",
                kLiveHosts, static_cast<long long>(intervalMs), qPrintable(names[range]), seconds,
                lateness.size(), changes);
    std::printf("  dispatch lateness: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                Percentile(lateness, 0.5), Percentile(lateness, 0.99), Percentile(lateness, 1.0));
    // What one round costs the window's thread: the views brought up to date, the chart painted.
    std::vector<double> refresh, paint;
    QImage image(window.Chart->size(), QImage::Format_RGB32);
    for (int i = 0; i < 20; ++i) {
        Round(NowMs());
        double cpu = CpuMs();
        window.RefreshViews();
        refresh.push_back(CpuMs() - cpu);
        cpu = CpuMs();
        window.Chart->render(&image);
        paint.push_back(CpuMs() - cpu);
    }
    std::printf("  per round, processor: views %.1f ms, chart painted %.1f ms (medians)\n",
                Percentile(refresh, 0.5), Percentile(paint, 0.5));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir dir;
    ChartRedraw();
    StoreRead(dir);
    LiveDispatch(dir, seconds, 0, 1000);
    LiveDispatch(dir, seconds, 0, 100);
    LiveDispatch(dir, seconds, 1, 1000);
    return 0;
}

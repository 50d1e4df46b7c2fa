// The monitor window's parts offscreen: the decimation into pixel columns, the host list as typed,
// the chart drawing a known history (loss marks, line, band, legend text) with its zoom and pan,
// and the table's cells.
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ChartColours.h"
#include "MonitorChart.h"
#include "MonitorFigures.h"
#include "MonitorHostModel.h"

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

TEST(MonitorFigures, DecimationKeepsEachColumnsCountsAndBand) {
    // Ten columns of one second each over [kStart, kStart + 10 s).
    const std::vector<HistoryRow> rows = {
        Sample(kStart - 1, 99.0),                // before: left out
        Sample(kStart, 10.0),                    // column 0
        Sample(kStart + 400, 30.0),              // column 0 too
        Sample(kStart + 1500, {}),               // column 1: a loss only
        Minute(kStart + 9999, 60, 6, 20, 2, 80), // column 9, its band
        Sample(kStart + 10000, 99.0),            // the end is outside
    };
    const std::vector<ChartColumn> c = DecimateRows(rows, kStart, kStart + 10000, 10);
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c[0].sent, 2);
    EXPECT_EQ(c[0].answered, 2);
    EXPECT_EQ(c[0].Average(), 20);
    EXPECT_EQ(c[0].minimum, 10);
    EXPECT_EQ(c[0].maximum, 30);
    EXPECT_EQ(c[1].lost, 1);
    EXPECT_FALSE(c[1].HasAnswer());
    for (int i = 2; i < 9; ++i)
        EXPECT_EQ(c[size_t(i)].sent, 0) << i;
    EXPECT_EQ(c[9].sent, 60);
    EXPECT_EQ(c[9].answered, 54);
    EXPECT_EQ(c[9].minimum, 2);
    EXPECT_EQ(c[9].maximum, 80);
    // A week of minutes into 700 columns: every row lands somewhere, none twice.
    std::vector<HistoryRow> week;
    for (int64_t m = 0; m < 7 * 24 * 60; ++m)
        week.push_back(Minute(kStart + m * 60000, 60, 0, 10, 9, 11));
    int64_t sent = 0;
    for (const ChartColumn& column : DecimateRows(week, kStart, kStart + 7 * 86400000LL, 700))
        sent += column.sent;
    EXPECT_EQ(sent, 7 * 24 * 60 * 60);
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

TEST(MonitorFigures, SamplesDecimateAsTheSameRowsDo) {
    SampleLog log;
    for (int i = 0; i < 500; ++i)
        log.push_back({kStart - 2000 + i * 37, i % 11 == 0 ? -1.0f : float(i % 23)});
    for (const int columns : {1, 7, 640}) {
        const std::vector<ChartColumn> samples =
            DecimateSamples(log, kStart, kStart + 15000, columns);
        EXPECT_EQ(samples, DecimateRows(RowsOf(log, 0), kStart, kStart + 15000, columns))
            << columns;
    }
}

TEST(MonitorFigures, SpansReadAsTheTableShowsThem) {
    EXPECT_EQ(FormatSpan(45'900), "45 s");
    EXPECT_EQ(FormatSpan(12 * 60'000 + 5000), "12 min");
    EXPECT_EQ(FormatSpan(3 * 3'600'000 + 20 * 60'000), "3 h 20 min");
    EXPECT_EQ(FormatSpan(2 * 86'400'000LL + 5 * 3'600'000), "2 d 5 h");
}

bool IsColour(QRgb pixel, const QColor& colour) {
    const QColor c(pixel);
    return std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
           std::abs(c.blue() - colour.blue()) < 40;
}

// Host a: a minute of answers at 10 ms, one a second, lost at 30 s. Host b: the same minute
// as one roll-up from 5 to 40 ms.
std::vector<MonitorChart::Series> KnownSeries() {
    MonitorChart::Series a{QStringLiteral("a.lab (198.51.100.1)"), {}, nullptr};
    for (int s = 0; s < 60; ++s)
        a.rows.push_back(Sample(kStart + s * 1000, s == 30 ? std::nullopt : std::optional(10.0)));
    MonitorChart::Series b{
        QStringLiteral("b.lab (198.51.100.2)"), {Minute(kStart, 60, 0, 20, 5, 40)}, nullptr};
    return {a, b};
}

TEST(MonitorChart, DrawsLossesLinesAndBandsPerHostWithTheirText) {
    MonitorChart chart;
    chart.resize(600, 300);
    chart.SetSeries(KnownSeries(), kStart, kStart + 60000, QStringLiteral("1 min"));
    QImage image(chart.size(), QImage::Format_RGB32);
    chart.render(&image);
    const QRectF plot = chart.PlotArea();
    EXPECT_EQ(chart.ScaleTopMs(), 50); // the band's top, rounded

    // Host a's lane (the upper of two) is marked at 30 s and nowhere else.
    const int laneA = int(chart.LaneTop(0)) + 1, laneB = int(chart.LaneTop(1)) + 1;
    const int at30 = int(chart.XOfTime(kStart + 30000));
    EXPECT_TRUE(IsColour(image.pixel(at30, laneA), ChartColours::For(QPalette()).loss));
    EXPECT_FALSE(IsColour(image.pixel(int(chart.XOfTime(kStart + 10000)), laneA),
                          ChartColours::For(QPalette()).loss));
    EXPECT_FALSE(IsColour(image.pixel(at30, laneB), ChartColours::For(QPalette()).loss))
        << "b lost none";

    // a's line at 10 ms; b's band (its colour, faded) around 30 ms in its one column.
    const int x10 = int(chart.XOfTime(kStart + 10000));
    // (A thin antialiased line: its host's hue, if not its full strength.)
    bool line = false;
    for (int dy = -2; dy <= 2; ++dy) {
        const QColor c(image.pixel(x10, int(chart.YOfMs(10)) + dy));
        line = line || (c.saturation() > 80 && std::abs(c.hue() - chart.HostColour(0).hue()) < 15);
    }
    EXPECT_TRUE(line);
    const QColor band(image.pixel(int(chart.XOfTime(kStart)), int(chart.YOfMs(30))));
    const QColor background(image.pixel(int(chart.XOfTime(kStart + 40000)), int(chart.YOfMs(30))));
    EXPECT_NE(band, background);

    EXPECT_EQ(chart.TextEquivalent(),
              QStringLiteral("Last 1 min: a.lab (198.51.100.1): average 10.0 ms, loss 1.7 %; "
                             "b.lab (198.51.100.2): average 20.0 ms, loss 0.0 %."));
    EXPECT_EQ(chart.accessibleDescription(), chart.TextEquivalent());
    chart.SetSeries({}, kStart, kStart + 60000, QStringLiteral("5 min"));
    EXPECT_EQ(chart.TextEquivalent(), QStringLiteral("Last 5 min: no hosts."));
}

TEST(MonitorChart, SamplesDrawAsRowsDoAndAnUnchangedRefreshPaintsNothing) {
    auto log = std::make_shared<SampleLog>();
    for (int s = 0; s < 60; ++s)
        log->push_back({kStart + s * 1000, s == 30 ? -1.0f : float(10 + s % 7)});
    const QString label = QStringLiteral("a.lab");
    MonitorChart fromRows, fromSamples;
    for (MonitorChart* chart : {&fromRows, &fromSamples})
        chart->resize(600, 300);
    fromRows.SetSeries({{label, RowsOf(*log, 0), nullptr}}, kStart, kStart + 60000,
                       QStringLiteral("1 min"));
    fromSamples.SetSeries({{label, {}, log}}, kStart, kStart + 60000, QStringLiteral("1 min"));
    QImage a(fromRows.size(), QImage::Format_RGB32), b(a.size(), QImage::Format_RGB32);
    fromRows.render(&a);
    fromSamples.render(&b);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(fromSamples.TextEquivalent(), fromRows.TextEquivalent());

    // The same again asks for no paint; a new answer that shows does.
    const uint64_t repaints = fromSamples.Repaints();
    fromSamples.SetSeries({{label, {}, log}}, kStart, kStart + 60000, QStringLiteral("1 min"));
    EXPECT_EQ(fromSamples.Repaints(), repaints);
    log->push_back({kStart + 59500, 80});
    fromSamples.SetSeries({{label, {}, log}}, kStart, kStart + 60000, QStringLiteral("1 min"));
    EXPECT_EQ(fromSamples.Repaints(), repaints + 1);
    fromRows.SetSeries({{label, RowsOf(*log, 0), nullptr}}, kStart, kStart + 60000,
                       QStringLiteral("1 min"));
    fromRows.render(&a);
    fromSamples.render(&b);
    EXPECT_TRUE(a == b);
}

TEST(MonitorChart, DraggingZoomsAndPansAndADoubleClickShowsTheWholeRangeAgain) {
    MonitorChart chart;
    chart.resize(600, 300);
    chart.SetSeries(KnownSeries(), kStart, kStart + 60000, QStringLiteral("1 min"));
    const QRectF plot = chart.PlotArea();
    const int y = int(plot.center().y());
    const int left = int(chart.XOfTime(kStart + 20000));
    const int right = int(chart.XOfTime(kStart + 40000));
    const int64_t from = chart.TimeOfX(left), to = chart.TimeOfX(right);

    QTest::mousePress(&chart, Qt::LeftButton, {}, QPoint(left, y));
    QTest::mouseMove(&chart, QPoint(right, y));
    QTest::mouseRelease(&chart, Qt::LeftButton, {}, QPoint(right, y));
    ASSERT_TRUE(chart.Zoomed());
    EXPECT_EQ(chart.ViewFrom(), from);
    EXPECT_EQ(chart.ViewTo(), to);
    // Only the zoomed span counts in the text: the loss at 30 s of 20 samples.
    EXPECT_TRUE(chart.TextEquivalent().contains(QStringLiteral("loss 5.0 %")))
        << chart.TextEquivalent().toStdString();
    // New data keeps the zoom.
    chart.SetSeries(KnownSeries(), kStart + 1000, kStart + 61000, QStringLiteral("1 min"));
    EXPECT_EQ(chart.ViewFrom(), from);

    // A right-button drag of a quarter of the plot to the right shows earlier times.
    const int64_t span = chart.ViewTo() - chart.ViewFrom();
    const int quarter = int(plot.width() / 4);
    QTest::mousePress(&chart, Qt::RightButton, {}, QPoint(left, y));
    QTest::mouseRelease(&chart, Qt::RightButton, {}, QPoint(left + quarter, y));
    EXPECT_NEAR(double(chart.ViewFrom()), double(from - span / 4), double(span) / 100);
    EXPECT_EQ(chart.ViewTo() - chart.ViewFrom(), span);

    // A click without a drag changes nothing; a double-click resets.
    QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(left, y));
    EXPECT_TRUE(chart.Zoomed());
    QTest::mouseDClick(&chart, Qt::LeftButton, {}, QPoint(left, y));
    EXPECT_FALSE(chart.Zoomed());
    EXPECT_EQ(chart.ViewFrom(), kStart + 1000);
    EXPECT_EQ(chart.ViewTo(), kStart + 61000);
}

TEST(MonitorHostModel, EveryCellReadsAsShownAndToAssistiveTools) {
    MonitorHostModel model;
    MonitorHostModel::Row up;
    up.host = "a.lab";
    up.address = "198.51.100.1";
    up.state = HostState::Up;
    up.changedMs = kStart - 125'000;
    up.figures = SummariseRows(
        {Sample(kStart, 10.0), Sample(kStart + 1000, {}), Sample(kStart + 2000, 30.0)});
    MonitorHostModel::Row down;
    down.host = "198.51.100.3";
    down.address = "198.51.100.3";
    down.state = HostState::Down;
    model.SetRows({up, down}, kStart);
    ASSERT_EQ(model.rowCount(), 2);
    const std::vector<QString> first = {
        "198.51.100.1  a.lab", "Up", "30.0", "20.0", "10.0", "30.0", "20.0", "33.3 %", "2 min"};
    for (int column = 0; column < MonitorHostModel::ColumnCount; ++column) {
        EXPECT_EQ(model.Text(0, column), first[size_t(column)]) << column;
        EXPECT_EQ(model.data(model.index(0, column), Qt::AccessibleTextRole).toString(),
                  first[size_t(column)]);
    }
    EXPECT_EQ(model.Text(1, MonitorHostModel::Host), QStringLiteral("198.51.100.3"));
    EXPECT_EQ(model.Text(1, MonitorHostModel::State), QStringLiteral("Down"));
    EXPECT_EQ(model.Text(1, MonitorHostModel::Average), QStringLiteral("-"));
    EXPECT_EQ(model.Text(1, MonitorHostModel::Since), QStringLiteral("-"));
}

} // namespace

// One host at 1000 ms beside one at 1 ms: on the linear scale the fast host lies on the
// bottom line; on the logarithmic one each decade gets the same height and it stands clear.
TEST(MonitorChart, ALogarithmicScaleKeepsAFastHostApartFromTheBottom) {
    MonitorChart::Series fast{QStringLiteral("fast"), {}, nullptr};
    MonitorChart::Series slow{QStringLiteral("slow"), {}, nullptr};
    for (int s = 0; s < 60; ++s) {
        fast.rows.push_back(Sample(kStart + s * 1000, 1.0));
        slow.rows.push_back(Sample(kStart + s * 1000, 1000.0));
    }
    MonitorChart chart;
    chart.resize(600, 300);
    chart.SetSeries({fast, slow}, kStart, kStart + 60000, QStringLiteral("1 min"));
    const QRectF plot = chart.PlotArea();
    EXPECT_FALSE(chart.LogScale());
    EXPECT_LT(chart.YOfMs(0) - chart.YOfMs(1), plot.height() * 0.01);

    chart.SetLogScale(true);
    EXPECT_EQ(chart.ScaleBottomMs(), 1);
    EXPECT_EQ(chart.ScaleTopMs(), 1000);
    EXPECT_EQ(chart.ScaleMarks(), (std::vector<double>{1, 10, 100, 1000}));
    EXPECT_NEAR(chart.YOfMs(10) - chart.YOfMs(100), chart.YOfMs(1) - chart.YOfMs(10), 0.01);
    EXPECT_NEAR(chart.YOfMs(1), plot.bottom(), 0.01);
    EXPECT_NEAR(chart.YOfMs(1000), plot.top(), 0.01);
    // Latencies below the lowest decade sit on the bottom line rather than below the plot.
    EXPECT_NEAR(chart.YOfMs(0), plot.bottom(), 0.01);

    // A fast host at 0.3 ms alone: the scale reaches down a decade below it.
    MonitorChart::Series faster{QStringLiteral("faster"), {Sample(kStart, 0.3)}, nullptr};
    chart.SetSeries({faster}, kStart, kStart + 60000, QStringLiteral("1 min"));
    EXPECT_DOUBLE_EQ(chart.ScaleBottomMs(), 0.1);
    EXPECT_DOUBLE_EQ(chart.ScaleTopMs(), 1);
}

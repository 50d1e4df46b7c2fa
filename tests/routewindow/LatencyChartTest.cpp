// The chart and the hop table drawing a known history, offscreen: where losses are marked,
// where the line runs, the text equivalent, and the cells assistive tools read.
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

#include "ChartColours.h"
#include "LatencyChart.h"
#include "RouteHopModel.h"
#include "RouteTable.h"

namespace {

// Hop 1 answers from one router then another; hop 2 (the target) answers 10, 20, lost, 40,
// lost, 30 ms in its six rounds.
RouteTable KnownHistory() {
    RouteTable table;
    const double target[] = {10, 20, -1, 40, -1, 30};
    for (uint64_t round = 1; round <= 6; ++round) {
        table.RoundSent(round, 2);
        ProbeOutcome router;
        router.round = round;
        router.hop = 1;
        router.kind = ProbeOutcome::Kind::TimeExceeded;
        router.address = round <= 3 ? "10.0.0.1" : "10.0.0.2";
        router.ms = 1;
        table.Apply(router);
        ProbeOutcome end;
        end.round = round;
        end.hop = 2;
        if (target[round - 1] >= 0) {
            end.kind = ProbeOutcome::Kind::TargetReply;
            end.address = "10.0.0.9";
            end.ms = target[round - 1];
        }
        table.Apply(end);
        table.RoundSettled(round);
    }
    table.SetName("10.0.0.2", "r2.example");
    return table;
}

bool IsLoss(QRgb pixel) {
    return QColor(pixel) == ChartColours::For(QPalette()).loss;
}

bool IsLine(QRgb pixel) {
    const QColor c(pixel);
    return c.blue() > 150 && c.red() < 120 && c.green() < 160;
}

// Whether any pixel of column x inside the plot has the colour.
template <class Test> bool ColumnHas(const QImage& image, const QRectF& plot, int x, Test test) {
    for (int y = int(plot.top()); y <= int(plot.bottom()); ++y)
        if (test(image.pixel(x, y)))
            return true;
    return false;
}

// The topmost row in column x where the line is drawn.
int LineTop(const QImage& image, const QRectF& plot, int x) {
    for (int y = int(plot.top()); y <= int(plot.bottom()); ++y)
        if (IsLine(image.pixel(x, y)))
            return y;
    return -1;
}

TEST(LatencyChart, MarksLossesAndDrawsTheLatenciesOfTheTargetByDefault) {
    const RouteTable table = KnownHistory();
    LatencyChart chart(table);
    chart.resize(400, 200);
    QImage image(chart.size(), QImage::Format_RGB32);
    chart.render(&image);
    const QRectF plot = chart.PlotArea();

    // Newest first: 30, lost, 40, lost, 20, 10.
    const bool lost[] = {false, true, false, true, false, false};
    for (size_t i = 0; i < 6; ++i) {
        const int x = int(std::lround(chart.XOfNewest(i)));
        EXPECT_EQ(ColumnHas(image, plot, x, IsLoss), lost[i]) << "sample " << i;
    }
    // Nothing older is drawn.
    EXPECT_FALSE(ColumnHas(image, plot, int(chart.XOfNewest(8)), IsLoss));
    EXPECT_FALSE(ColumnHas(image, plot, int(chart.XOfNewest(8)), IsLine));

    // The scale tops at 50 ms: 40 ms is drawn higher than 20, which is higher than 10.
    const int at40 = LineTop(image, plot, int(std::lround(chart.XOfNewest(2))));
    const int at20 = LineTop(image, plot, int(std::lround(chart.XOfNewest(4))));
    const int at10 = LineTop(image, plot, int(std::lround(chart.XOfNewest(5))));
    ASSERT_GE(at40, 0);
    EXPECT_LT(at40, at20);
    EXPECT_LT(at20, at10);
    EXPECT_NEAR(at40, plot.bottom() - plot.height() * 40 / 50, 3);

    EXPECT_EQ(chart.TextEquivalent(),
              QStringLiteral("Hop 2 (10.0.0.9): last 30.0 ms, average 25.0 ms, loss 33.3 %"));
    EXPECT_EQ(chart.accessibleDescription(), chart.TextEquivalent());
}

TEST(LatencyChart, ShowsTheChosenHop) {
    const RouteTable table = KnownHistory();
    LatencyChart chart(table);
    chart.SetHop(1);
    EXPECT_EQ(chart.TextEquivalent(),
              QStringLiteral("Hop 1 (10.0.0.2): last 1.0 ms, average 1.0 ms, loss 0.0 %"));
    RouteTable empty;
    LatencyChart none(empty);
    EXPECT_EQ(none.TextEquivalent(), QStringLiteral("No hop has answered yet."));
}

TEST(RouteHopModel, CellsGiveEveryAddressTheFiguresAndTheRecentHistoryAsText) {
    const RouteTable table = KnownHistory();
    RouteHopModel model(table);
    model.Refresh();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.Text(0, RouteHopModel::Host), QStringLiteral("10.0.0.1\n10.0.0.2  r2.example"));
    EXPECT_EQ(model.Text(1, RouteHopModel::Loss), QStringLiteral("33.3 %"));
    EXPECT_EQ(model.Text(1, RouteHopModel::Sent), QStringLiteral("6"));
    EXPECT_EQ(model.Text(1, RouteHopModel::Best), QStringLiteral("10.0"));
    EXPECT_EQ(model.Text(1, RouteHopModel::Worst), QStringLiteral("40.0"));
    EXPECT_EQ(model.Text(1, RouteHopModel::History),
              QStringLiteral("latest: 10.0, 20.0, lost, 40.0, lost, 30.0"));
    EXPECT_EQ(model.data(model.index(1, RouteHopModel::History), Qt::AccessibleTextRole),
              model.Text(1, RouteHopModel::History));
}

} // namespace

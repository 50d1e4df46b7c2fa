// Every text the charts and the monitor's table draw stands out from its background by 4.5:1
// (lines and marks by 3:1) under a light and a dark palette, and under a theme whose own text
// colour is too faint; the charts draw their labels in that colour, not the grid's.
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChartColours.h"
#include "Contrast.h"
#include "LatencyChart.h"
#include "MonitorChart.h"
#include "MonitorHostModel.h"
#include "RouteTable.h"

namespace {

// Text and WindowText get the same colour, so a widget reading either role sees the same text;
// every role not set keeps Qt's default.
QPalette MakePalette(QColor base, QColor window, QColor text, QColor mid) {
    QPalette p;
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Mid, mid);
    return p;
}

// The name is what SCOPED_TRACE prints, so a failure says which palette it came under.
struct NamedPalette {
    const char* name;
    QPalette palette;
};

// Two plain palettes and two faint ones whose Text lies close to Base, e.g. (60,60,70) text on a
// (20,20,30) base, so a chart that drew its labels in the theme's text colour unchanged would fail
// here.
std::vector<NamedPalette> Palettes() {
    return {
        {"light", MakePalette(Qt::white, QColor(239, 239, 239), Qt::black, QColor(160, 160, 160))},
        {"dark", MakePalette(QColor(30, 30, 30), QColor(45, 45, 45), QColor(220, 220, 220),
                             QColor(70, 70, 70))},
        // A theme whose text is nearly its base: the charts still have to be read.
        {"faint dark", MakePalette(QColor(20, 20, 30), QColor(20, 20, 30), QColor(60, 60, 70),
                                   QColor(50, 50, 60))},
        {"faint light", MakePalette(QColor(250, 250, 245), QColor(240, 240, 235),
                                    QColor(190, 190, 190), QColor(200, 200, 200))},
    };
}

// The highest contrast against `background` of any pixel in `area`: the labels' core pixels.
double BestContrastIn(const QImage& image, const QRect& area, const QColor& background) {
    // A ratio is never below 1 (a colour against itself gives exactly 1), so an area with no
    // pixels returns 1 and fails every threshold checked.
    double best = 1;
    // Clipped so pixel() is never asked for a point outside the image; the time-axis areas below
    // reach past the bottom edge and are cut there.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(best, contrast::Ratio(QColor(image.pixel(x, y)), background));
    return best;
}

} // namespace

TEST(Contrast, RatiosAreThoseOfTheGuidelines) {
    EXPECT_NEAR(contrast::Ratio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrast::Ratio(Qt::white, Qt::black), 21.0, 0.01);
    // Grey 119 on white lands just under 4.5, so the ratio must be computed closely enough to tell
    // this pair from a readable one.
    EXPECT_NEAR(contrast::Ratio(QColor(119, 119, 119), Qt::white), 4.48, 0.01);
    EXPECT_DOUBLE_EQ(contrast::Ratio(QColor(30, 90, 200), QColor(30, 90, 200)), 1.0);
    // Already readable: kept as it is; else the hue is kept and the contrast reached.
    EXPECT_EQ(contrast::ReadableOn(Qt::black, Qt::white), QColor(Qt::black));
    // ReadableOn must return a colour that reaches kTextRatio on the dark background while its hue
    // stays within 3 degrees of the original green.
    const QColor green = contrast::ReadableOn(QColor(20, 130, 40), QColor(30, 30, 30));
    EXPECT_GE(contrast::Ratio(green, QColor(30, 30, 30)), contrast::kTextRatio);
    EXPECT_NEAR(green.hslHue(), QColor(20, 130, 40).hslHue(), 3);
}

TEST(Contrast, EveryChartAndStateColourHoldsUnderEachPalette) {
    for (const NamedPalette& p : Palettes()) {
        SCOPED_TRACE(p.name);
        // Every ratio below is measured against c.background, so it must be the palette's Base and
        // not a colour of the chart's own.
        const ChartColours c = ChartColours::For(p.palette);
        ASSERT_EQ(c.background, p.palette.color(QPalette::Base));
        struct Case {
            const char* what;
            QColor colour;
            double minimum;
        };
        // Text and the three state colours carry meaning as text, so they need the text ratio;
        // lines and loss marks only the graphic ratio.
        std::vector<Case> cases = {{"text", c.text, contrast::kTextRatio},
                                   {"Up", c.up, contrast::kTextRatio},
                                   {"Degraded", c.degraded, contrast::kTextRatio},
                                   {"Down", c.down, contrast::kTextRatio},
                                   {"line", c.line, contrast::kGraphicRatio},
                                   {"loss", c.loss, contrast::kGraphicRatio}};
        // The first ten series colours are each chosen against the background and must each reach
        // the graphic ratio.
        for (size_t i = 0; i < 10; ++i)
            cases.push_back(
                {"series", ChartColours::Series(i, c.background), contrast::kGraphicRatio});
        for (const Case& k : cases)
            EXPECT_GE(contrast::Ratio(k.colour, c.background), k.minimum)
                << k.what << " " << k.colour.name().toStdString();
        // Up stays green and Down red, whatever the background.
        EXPECT_LT(std::abs(c.up.hslHue() - 128), 20);
        // Hue wraps at 360, so red is a hue below 10 or above 350.
        EXPECT_TRUE(c.down.hslHue() < 10 || c.down.hslHue() > 350);
    }
}

TEST(Contrast, TheHostTableStatesAreReadableOnTheApplicationsPalette) {
    // The palette is application-wide state; it is saved here and set back after the loop so later
    // tests start from it, and no ASSERT in between can skip that.
    const QPalette before = QGuiApplication::palette();
    MonitorHostModel model;
    std::vector<MonitorHostModel::Row> rows(3);
    rows[0].host = "up.lab";
    rows[0].state = HostState::Up;
    rows[1].host = "slow.lab";
    rows[1].state = HostState::Degraded;
    rows[2].host = "down.lab";
    rows[2].state = HostState::Down;
    model.SetRows(rows, 0);
    for (const NamedPalette& p : Palettes()) {
        SCOPED_TRACE(p.name);
        // The same model is asked again after each change, so its state colours must follow the
        // application palette now in force, not the one current when the rows were set.
        QGuiApplication::setPalette(p.palette);
        for (int r = 0; r < 3; ++r) {
            const QColor text =
                model.data(model.index(r, MonitorHostModel::State), Qt::ForegroundRole)
                    .value<QBrush>()
                    .color();
            EXPECT_GE(contrast::Ratio(text, p.palette.color(QPalette::Base)), contrast::kTextRatio)
                << rows[size_t(r)].host;
        }
    }
    QGuiApplication::setPalette(before);
}

// The scale's labels, left of the plot, and the time axis below it: drawn in a colour that can
// be read, not in the grid's.
TEST(Contrast, TheChartsDrawTheirLabelsReadablyUnderEachPalette) {
    // One empty RouteTable feeds each LatencyChart built in the loop.
    RouteTable table;
    for (const NamedPalette& p : Palettes()) {
        SCOPED_TRACE(p.name);
        const QColor base = p.palette.color(QPalette::Base);

        LatencyChart route(table);
        route.setPalette(p.palette);
        route.resize(500, 200);
        QImage image(route.size(), QImage::Format_RGB32);
        route.render(&image);
        const QRectF plot = route.PlotArea();
        // The strip left of the plot, stopping one pixel short of its edge so the plot's border is
        // not counted as a label.
        EXPECT_GE(BestContrastIn(image, QRect(0, 0, int(plot.left()) - 1, route.height()), base),
                  contrast::kTextRatio)
            << "route chart's scale";
        // Starts 3 pixels below the plot so its bottom edge is left out; the height runs past the
        // image and BestContrastIn clips it.
        EXPECT_GE(BestContrastIn(image,
                                 QRect(int(plot.left()), int(plot.bottom()) + 3, int(plot.width()),
                                       route.height()),
                                 base),
                  contrast::kTextRatio)
            << "route chart's time axis";

        MonitorChart monitor;
        monitor.setPalette(p.palette);
        monitor.resize(600, 300);
        // No series at all, over 0 to 60000 with a label: the scale and time axis must still be
        // drawn, or the areas hold only background and give a ratio near 1.
        monitor.SetSeries({}, 0, 60000, QStringLiteral("1 min"));
        QImage drawn(monitor.size(), QImage::Format_RGB32);
        monitor.render(&drawn);
        const QRectF area = monitor.PlotArea();
        EXPECT_GE(
            BestContrastIn(
                drawn, QRect(0, int(area.top()), int(area.left()) - 1, int(area.height())), base),
            contrast::kTextRatio)
            << "monitor chart's scale";
        // One font line high, the row in which the time axis's labels sit.
        EXPECT_GE(BestContrastIn(drawn,
                                 QRect(int(area.left()), int(area.bottom()) + 3, int(area.width()),
                                       monitor.fontMetrics().height()),
                                 base),
                  contrast::kTextRatio)
            << "monitor chart's time axis";
    }
}

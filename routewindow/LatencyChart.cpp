/*
 * Draws one hop's latency history, read from the route table at paint time, and keeps a text
 * version of that hop's figures as the accessible description. Shown picks the hop from hop_ on
 * every call, so SetHop only stores the number, and Refresh updates the description and asks for a
 * repaint. paintEvent fits the newest samples that the plot's width allows, kPixelsPerSample apart
 * from the right edge. It scales them to a round top taken from the worst one shown, then draws
 * the grid, the labels, the time axis, the loss bands and the line in that order. PlotArea and
 * XOfNewest are the geometry that paintEvent places everything by.
 */
#include "LatencyChart.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ChartColours.h"
#include "RouteExport.h"
#include "RouteTable.h"

namespace {

// Width left of the plot for the latency labels, which are drawn right-aligned in it 4 pixels
// short of the plot.
constexpr int kLeftMargin = 48;
constexpr int kOtherMargin = 10;
// Four gaps give five labels: 0, a quarter, a half, three quarters and the top.
constexpr int kGridLines = 4;
constexpr int kTickSpacing = 90; // pixels between the time axis's labels, at least

// A round top for the scale: 1, 2 or 5 times a power of ten, at least the worst latency.
double ScaleTop(double worst) {
    // Nothing shown, or only zero latencies, still gives a top of 1, so the division by top in
    // paintEvent never divides by zero.
    if (worst <= 0)
        return 1;
    // Worked example: worst 37 gives power 10, and the loop tries 10, 20, then 50 ≥ 37, so 50.
    // Worst 100 gives power 100 and returns 100 itself.
    const double power = std::pow(10.0, std::floor(std::log10(worst)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= worst)
            return step * power;
    return 10 * power;
}

} // namespace

LatencyChart::LatencyChart(const RouteTable& table, QWidget* parent)
    : QWidget(parent), table_(table) {
    // Refresh at the end runs TextEquivalent once, so the chart is described ("No hop has answered
    // yet.") before any probe result arrives.
    setAccessibleName(QStringLiteral("Latency chart"));
    setMinimumHeight(120);
    setAutoFillBackground(false);
    Refresh();
}

// No range check here: Shown maps out-of-range numbers to the target or to null when it is read.
void LatencyChart::SetHop(int hop) {
    hop_ = hop;
    Refresh();
}

void LatencyChart::SetIntervalMs(int intervalMs) {
    // Kept at least 1, since paintEvent divides by it for pixelsPerSecond. Only a repaint is
    // needed, because the text equivalent does not depend on the interval.
    intervalMs_ = std::max(1, intervalMs);
    update();
}

void LatencyChart::Refresh() {
    setAccessibleDescription(TextEquivalent());
    update();
}

// hop_ is a hop number counted from 1 and maps to index hop_ - 1, so hop 3 is Hops()[2]. Zero or
// below follows the target, and a number past the table's end (after the table shrank) gives null.
const HopRecord* LatencyChart::Shown() const {
    if (hop_ <= 0)
        return table_.TargetHop();
    if (size_t(hop_) > table_.Hops().size())
        return nullptr;
    return &table_.Hops()[size_t(hop_ - 1)];
}

QString LatencyChart::TextEquivalent() const {
    const HopRecord* hop = Shown();
    if (!hop)
        return QStringLiteral("No hop has answered yet.");
    // A hop that has answered from no address shows "no answer" in place of the address.
    const HopAddress* current = hop->Current();
    const QString who =
        current ? QString::fromStdString(current->address) : QStringLiteral("no answer");
    return QStringLiteral("Hop %1 (%2): last %3 ms, average %4 ms, loss %5 %")
        .arg(hop->hop)
        .arg(who)
        .arg(QString::fromStdString(FormatMs(hop->stats.Last())))
        .arg(QString::fromStdString(FormatMs(hop->stats.Average())))
        .arg(QString::number(hop->LossPercent(), 'f', 1));
}

// Worked example with a 600 by 200 widget and a 16-pixel line: left 48, top 26, width 600-48-10 =
// 542, height 200-20-32-2 = 146. The extra 2 is room for the axis ticks. The max(1, ...) keeps a
// tiny widget from giving a zero or negative size.
QRectF LatencyChart::PlotArea() const {
    // Room above for the unit, below for the time axis.
    const int line = fontMetrics().height();
    return QRectF(kLeftMargin, kOtherMargin + line,
                  std::max(1, width() - kLeftMargin - kOtherMargin),
                  std::max(1, height() - 2 * kOtherMargin - 2 * line - 2));
}

// Newest at the right edge, each older one kPixelsPerSample further left, so i = 10 sits 40 pixels
// in from the right.
qreal LatencyChart::XOfNewest(size_t i) const {
    return PlotArea().right() - qreal(i) * kPixelsPerSample;
}

// Seconds under two minutes, otherwise minutes, with three significant digits: 90 gives "-90 s"
// and 300 gives "-5 min".
QString LatencyChart::AgoText(double seconds) {
    if (seconds <= 0)
        return QStringLiteral("now");
    if (seconds < 120)
        return QStringLiteral("-%1 s").arg(QString::number(seconds, 'g', 3));
    return QStringLiteral("-%1 min").arg(QString::number(seconds / 60, 'g', 3));
}

void LatencyChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ChartColours colours = ChartColours::For(palette());
    painter.fillRect(rect(), colours.background);
    const QRectF plot = PlotArea();
    const HopRecord* hop = Shown();
    // One sample per kPixelsPerSample pixels plus the one on the right edge: a width of 542 holds
    // 135 + 1 = 136.
    const size_t room = size_t(plot.width() / kPixelsPerSample) + 1;
    const size_t size = hop ? hop->history.Size() : 0;
    const size_t shown = std::min(room, size);

    double worst = 0;
    // Since index 0 is the oldest kept, size - 1 - i is the i-th newest. The scale follows only
    // what is visible.
    for (size_t i = 0; i < shown; ++i)
        worst = std::max(worst, double(hop->history[size - 1 - i].ms));
    const double top = ScaleTop(worst);

    // Grid, then the scale's labels and unit in the text's colour.
    painter.setPen(QPen(colours.grid, 1, Qt::DotLine));
    for (int g = 0; g <= kGridLines; ++g) {
        // g = 0 is the bottom line and g = kGridLines the top. With top 50 the labels read 0,
        // 12.5, 25, 37.5 and 50.
        const qreal y = plot.bottom() - plot.height() * g / kGridLines;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    painter.setPen(colours.text);
    for (int g = 0; g <= kGridLines; ++g) {
        const qreal y = plot.bottom() - plot.height() * g / kGridLines;
        // Each label sits in a 16-pixel box centred on its grid line.
        painter.drawText(QRectF(0, y - 8, kLeftMargin - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(top * g / kGridLines, 'g', 3));
    }
    const int line = fontMetrics().height();
    painter.drawText(QRectF(0, kOtherMargin - 2, kLeftMargin - 4, line),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("ms"));
    // The time axis: how long ago each probe went out, the newest at the right edge, at round
    // steps at least kTickSpacing pixels apart.
    const QRectF axis(plot.left(), plot.bottom() + 2, plot.width(), line);
    // Worked example: a 1000 ms interval gives 4 pixels per second.
    const double pixelsPerSecond = kPixelsPerSample * 1000.0 / intervalMs_;
    double step = 1;
    // The first step whose spacing reaches kTickSpacing wins. At 4 px/s, 15 s is only 60 pixels
    // but 30 s is 120, so the step is 30 s. If none reaches it, step stays at the last value,
    // 3600.
    for (double nice : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600})
        if ((step = nice) * pixelsPerSecond >= kTickSpacing)
            break;
    // Ticks go leftwards from the right edge. Tick 0 ("now") is always drawn, and the loop stops
    // at the first later tick closer than half a spacing to the plot's left. With 542 pixels and
    // 120 per step, ticks 0 to 4 are drawn (the last 62 pixels from the left) and tick 5 would be
    // at -58, so it stops.
    for (int k = 0;; ++k) {
        const qreal x = plot.right() - k * step * pixelsPerSecond;
        if (x - plot.left() < kTickSpacing / 2.0 && k > 0)
            break;
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 2));
        // Each label ends at its tick; at 30 s steps they read now, -30 s, -60 s, -90 s and -2
        // min.
        painter.drawText(QRectF(x - kTickSpacing, axis.top(), kTickSpacing, line), Qt::AlignRight,
                         AgoText(k * step));
    }
    // The grid, scale and axis are drawn even with no hop, so an empty chart still shows a 0 to 1
    // scale.
    if (!hop)
        return;

    // Losses first, so the line stays visible over them.
    for (size_t i = 0; i < shown; ++i)
        if (hop->history[size - 1 - i].Lost())
            painter.fillRect(QRectF(XOfNewest(i) - kPixelsPerSample / 2.0, plot.top(),
                                    kPixelsPerSample, plot.height()),
                             colours.loss);

    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    bool open = false;
    // k counts down from shown - 1 to 0, so the path runs left to right, oldest first.
    for (size_t k = shown; k-- > 0;) { // oldest shown first
        const HopSample& s = hop->history[size - 1 - k];
        if (s.Lost()) {
            // A loss ends the current stretch, so the next answer starts a new subpath with moveTo
            // instead of joining across the gap.
            open = false;
            continue;
        }
        // s.ms is at most worst, which is at most top, so every point lies inside the plot.
        const QPointF point(XOfNewest(k), plot.bottom() - plot.height() * double(s.ms) / top);
        if (open)
            path.lineTo(point);
        else
            path.moveTo(point);
        open = true;
        // A lone answer between losses still shows.
        painter.fillRect(QRectF(point.x() - 1, point.y() - 1, 2, 2), colours.line);
    }
    // Set after the loop: the dots use fillRect, which ignores the pen.
    painter.setPen(QPen(colours.line, 1.5));
    painter.drawPath(path);
}

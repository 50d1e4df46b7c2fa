/*
 * Draws each host's latency over a span of time. SetSeries gives the data and the whole range;
 * SetView, ResetView and mouse panning or zooming choose the part shown. Changed lays out the
 * legend, then the plot area from the legend's height, then one ChartColumn per pixel of plot
 * width per host, and picks the scale from them; paintEvent only draws what Changed left. Changed
 * also keeps the accessible description, a text summary of the same columns, and skips the repaint
 * when nothing visible changed.
 */
#include "MonitorChart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "ChartColours.h"

namespace {

constexpr int kLeftMargin = 52;
constexpr int kOtherMargin = 10;
constexpr int kGridLines = 4;
constexpr int kLossLane = 4; // each host's lane of loss marks along the top
constexpr int kLaneGap = 6;  // between the lanes and the plot
constexpr int kDragSlop = 4;
// The narrowest view SetView allows: 2 s.
constexpr int64_t kMinViewMs = 2000;
constexpr int kLegendLines = 3;
// Up to this many hosts get a loss lane each; beyond it they share one.
constexpr size_t kLanesMax = 10;

// A round top for the scale: 1, 2, 2.5 or 5 times a power of ten, at least the worst latency.
double ScaleTop(double worst) {
    // worst 37 → power 10 → 50; worst 230 → power 100 → 250; no answers (worst 0) → 1.
    if (worst <= 0)
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(worst)));
    for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (step * power >= worst)
            return step * power;
    return 10 * power;
}

// The decades a logarithmic scale spans: from the power of ten at or below the best latency
// (0.01 ms at the least) to the one at or above the worst, at least one decade.
std::pair<double, double> LogDecades(double best, double worst) {
    // best 0.3, worst 48 → 0.1 to 100. best and worst both 1000 → top equals bottom and becomes
    // 10000.
    const double bottom = std::pow(10.0, std::floor(std::log10(std::max(best, 0.01))));
    double top = std::pow(10.0, std::ceil(std::log10(std::max(worst, 0.01))));
    if (top <= bottom)
        top = bottom * 10;
    return {bottom, top};
}

// Local time. The date is shown only for spans over 20 hours.
QString Clock(int64_t ms, bool withDate) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    return t.toString(withDate ? QStringLiteral("yyyy-MM-dd HH:mm") : QStringLiteral("HH:mm:ss"));
}

QString Ms(const std::optional<double>& ms) {
    return ms ? QString::number(*ms, 'f', 1) + QStringLiteral(" ms") : QStringLiteral("none");
}

} // namespace

// The same index gives the same colour in the legend, the band and the line.
QColor MonitorChart::HostColour(size_t index) const {
    return ChartColours::Series(index, palette().color(QPalette::Base));
}

void MonitorChart::SetLogScale(bool on) {
    if (on == logScale_)
        return;
    logScale_ = on;
    Changed(true);
}

// Changed(true) here sets plot_ and the description before the first paint.
MonitorChart::MonitorChart(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Latency chart"));
    setMinimumHeight(160);
    setMouseTracking(false);
    Changed(true);
}

void MonitorChart::SetSeries(std::vector<Series> series, int64_t fromMs, int64_t toMs,
                             const QString& rangeName) {
    series_ = std::move(series);
    rangeName_ = rangeName;
    rangeFrom_ = fromMs;
    // The range is at least 1 ms long, so the divisions in XOfTime and TimeOfX never divide by
    // zero.
    rangeTo_ = std::max(toMs, fromMs + 1);
    // A zoomed or panned view stays put while new data arrives; otherwise it follows the range.
    if (!zoomed_) {
        viewFrom_ = rangeFrom_;
        viewTo_ = rangeTo_;
    }
    Changed();
}

void MonitorChart::SetView(int64_t fromMs, int64_t toMs) {
    // A shorter span is widened to 2 s about its middle: 10000–10500 → middle 10250 → 9250–11250.
    if (toMs - fromMs < kMinViewMs) {
        const int64_t middle = fromMs + (toMs - fromMs) / 2;
        fromMs = middle - kMinViewMs / 2;
        toMs = fromMs + kMinViewMs;
    }
    viewFrom_ = fromMs;
    viewTo_ = toMs;
    zoomed_ = true;
    Changed();
    emit ViewChanged();
}

void MonitorChart::ResetView() {
    zoomed_ = false;
    viewFrom_ = rangeFrom_;
    viewTo_ = rangeTo_;
    Changed();
    emit ViewChanged();
}

// The area cached by the last Changed; geometry is right only after Changed has run.
QRectF MonitorChart::PlotArea() const {
    return plot_;
}

QRectF MonitorChart::ComputePlotArea() const {
    // Margin, half a text line for the top scale label, the gap, then one to ten lanes of 4 px.
    const qreal top = kOtherMargin + fontMetrics().height() / 2.0 + kLaneGap +
                      kLossLane * qreal(std::clamp<size_t>(series_.size(), 1, kLanesMax));
    return QRectF(
        kLeftMargin, top, std::max(1, width() - kLeftMargin - kOtherMargin),
        std::max(1.0, height() - top - kOtherMargin - fontMetrics().height() - LegendHeight()));
}

int MonitorChart::LegendHeight() const {
    // Reads legendLines_, so it must run after LayOutLegend.
    return legendLines_ == 0 ? 0 : legendLines_ * (fontMetrics().height() + 2) + 4;
}

void MonitorChart::LayOutLegend() {
    // Entries side by side on at most kLegendLines lines; what does not fit is counted.
    legend_.clear();
    legendMore_ = 0;
    legendLines_ = series_.empty() ? 0 : 1;
    int x = kLeftMargin;
    const int right = std::max(kLeftMargin + 1, width() - kOtherMargin);
    const int more = fontMetrics().horizontalAdvance(QStringLiteral("and 999 more"));
    for (size_t i = 0; i < series_.size(); ++i) {
        // 12 px swatch and gap (18), the label, then 16 px of space; paintEvent uses the same
        // widths.
        const int w = 18 + fontMetrics().horizontalAdvance(series_[i].label) + 16;
        const bool last = legendLines_ == kLegendLines;
        // On the last line, room is also kept for "and 999 more". The x > kLeftMargin test puts an
        // entry wider than a line alone on its line rather than wrapping forever. With 20 hosts
        // and 14 fitting on three lines, legendMore_ becomes 6.
        if (x + w + (last ? more : 0) > right && x > kLeftMargin) {
            if (last) {
                legendMore_ = int(series_.size() - i);
                break;
            }
            ++legendLines_;
            x = kLeftMargin;
        }
        legend_.push_back({i, x, legendLines_ - 1});
        x += w;
    }
}

qreal MonitorChart::LaneTop(size_t i) const {
    // A lane per host while they are few; beyond, one lane shared by all.
    const qreal bottom = plot_.top() - kLaneGap;
    // With 3 hosts, host 0 sits at bottom − 12 and host 2 at bottom − 4, so the first host is
    // topmost.
    return series_.size() <= kLanesMax ? bottom - kLossLane * qreal(series_.size() - i)
                                       : bottom - kLossLane;
}

qreal MonitorChart::XOfTime(int64_t timeMs) const {
    const QRectF plot = PlotArea();
    // Linear in time; times outside the view map outside the plot.
    return plot.left() + plot.width() * double(timeMs - viewFrom_) / double(viewTo_ - viewFrom_);
}

int64_t MonitorChart::TimeOfX(qreal x) const {
    const QRectF plot = PlotArea();
    // The inverse of XOfTime, rounded to the nearest millisecond.
    return viewFrom_ +
           int64_t(std::llround((x - plot.left()) / plot.width() * double(viewTo_ - viewFrom_)));
}

qreal MonitorChart::YOfMs(double ms) const {
    const QRectF plot = PlotArea();
    // Clamped to [bottom, top] on the log scale; the linear scale clamps only the top. On a linear
    // scale with a top of 50, 25 ms lands mid-plot.
    if (logScale_) {
        const double low = std::log10(scaleBottom_), high = std::log10(scaleTop_);
        const double at = std::log10(std::clamp(ms, scaleBottom_, scaleTop_));
        return plot.bottom() - plot.height() * (at - low) / (high - low);
    }
    return plot.bottom() - plot.height() * std::min(ms, scaleTop_) / scaleTop_;
}

double MonitorChart::ScaleTopMs() const {
    return scaleTop_;
}

double MonitorChart::ScaleBottomMs() const {
    return logScale_ ? scaleBottom_ : 0;
}

std::vector<double> MonitorChart::ScaleMarks() const {
    std::vector<double> marks;
    if (logScale_) {
        // The 1.001 lets the top decade through when repeated ×10 lands slightly above scaleTop_
        // in floating point.
        for (double ms = scaleBottom_; ms <= scaleTop_ * 1.001; ms *= 10)
            marks.push_back(ms);
    } else {
        // Five marks: a top of 50 gives 0, 12.5, 25, 37.5 and 50.
        for (int g = 0; g <= kGridLines; ++g)
            marks.push_back(scaleTop_ * g / kGridLines);
    }
    return marks;
}

QString MonitorChart::AxisText() const {
    const bool days = viewTo_ - viewFrom_ > 20 * 3600 * 1000LL;
    return Clock(viewFrom_, days) + QLatin1Char('|') +
           Clock(viewFrom_ + (viewTo_ - viewFrom_) / 2, days) + QLatin1Char('|') +
           Clock(viewTo_, days);
}

// force repaints even when the comparison below finds nothing new: size or scale type changed.
void MonitorChart::Changed(bool force) {
    // The legend's lines depend on the labels and the width, the plot on the legend.
    const QRectF oldPlot = plot_;
    const double oldScale = scaleTop_, oldBottom = scaleBottom_;
    const int oldMore = legendMore_, oldLines = legendLines_;
    LayOutLegend();
    plot_ = ComputePlotArea();
    // One column per whole pixel of plot width, at least one.
    const int columns = std::max(1, int(PlotArea().width()));
    std::vector<std::vector<ChartColumn>> fresh;
    fresh.reserve(series_.size());
    QStringList labels;
    double worst = 0, best = std::numeric_limits<double>::infinity();
    for (const Series& s : series_) {
        // Without samples the host still gets a full row of empty columns, which DecimateRowsInto
        // then fills from its rows.
        fresh.push_back(s.samples ? DecimateSamples(*s.samples, viewFrom_, viewTo_, columns)
                                  : std::vector<ChartColumn>(size_t(columns)));
        DecimateRowsInto(s.rows, viewFrom_, viewTo_, fresh.back());
        // best and worst span every host's answered columns: all hosts share one scale.
        for (const ChartColumn& c : fresh.back())
            if (c.HasAnswer()) {
                worst = std::max(worst, c.maximum);
                best = std::min(best, c.minimum);
            }
        labels << s.label;
    }
    if (logScale_)
        std::tie(scaleBottom_, scaleTop_) = LogDecades(std::isfinite(best) ? best : 1, worst);
    else
        scaleTop_ = ScaleTop(worst);
    const QString axis = AxisText();
    // After the swap, fresh holds the previous columns for the comparison below.
    std::swap(columns_, fresh);
    // Computed after the swap, so it sums the new columns.
    const QString text = TextEquivalent();
    // A live range is brought up to date a few times a second; most of those change no pixel.
    if (!force && fresh == columns_ && scaleTop_ == oldScale && scaleBottom_ == oldBottom &&
        plot_ == oldPlot && legendMore_ == oldMore && legendLines_ == oldLines &&
        labels == drawnLabels_ && axis == drawnAxis_ && text == accessibleDescription())
        return;
    drawnLabels_ = std::move(labels);
    drawnAxis_ = axis;
    setAccessibleDescription(text);
    // repaints_ counts only the updates actually asked for.
    ++repaints_;
    update();
}

void MonitorChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width changes the columns, the legend's lines and the plot.
    Changed(true);
}

QString MonitorChart::TextEquivalent() const {
    QString text =
        zoomed_ ? QStringLiteral("From %1 to %2").arg(Clock(viewFrom_, true), Clock(viewTo_, true))
                : QStringLiteral("Last ") + rangeName_;
    if (series_.empty())
        return text + QStringLiteral(": no hosts.");
    // From the columns drawn: they hold every row of the span, so the sums are exact.
    QStringList parts;
    for (size_t i = 0; i < series_.size(); ++i) {
        int64_t sent = 0, lost = 0, answered = 0;
        double sum = 0;
        for (const ChartColumn& c : columns_[i]) {
            sent += c.sent;
            lost += c.lost;
            answered += c.answered;
            sum += c.sum;
        }
        const QString& label = series_[i].label;
        parts << (sent == 0
                      ? QStringLiteral("%1: no samples").arg(label)
                      : QStringLiteral("%1: average %2, loss %3 %")
                            .arg(label,
                                 Ms(answered > 0 ? std::optional(sum / double(answered))
                                                 : std::nullopt),
                                 QString::number(100.0 * double(lost) / double(sent), 'f', 1)));
    }
    return text + QStringLiteral(": ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

void MonitorChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ChartColours colours = ChartColours::For(palette());
    painter.fillRect(rect(), colours.background);
    const QRectF plot = PlotArea();

    // Grid, scale and the span's ends; the labels in the text's colour, not the grid's.
    const std::vector<double> scale = ScaleMarks();
    painter.setPen(QPen(colours.grid, 1, Qt::DotLine));
    for (double ms : scale)
        painter.drawLine(QPointF(plot.left(), YOfMs(ms)), QPointF(plot.right(), YOfMs(ms)));
    painter.setPen(colours.text);
    // Right-aligned in the left margin, on a 16 px strip centred on its grid line, up to four
    // significant digits.
    for (double ms : scale)
        painter.drawText(QRectF(0, YOfMs(ms) - 8, kLeftMargin - 4, 16),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(ms, 'g', 4));
    // The lanes' name beside them; the scale's unit beside its top.
    if (!series_.empty())
        painter.drawText(
            QRectF(0, LaneTop(0) - 8, kLeftMargin - 4, plot.top() - kLaneGap - LaneTop(0) + 16),
            Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("lost"));
    painter.drawText(QRectF(kLeftMargin + 4, plot.top() - kLaneGap, 40, kLaneGap + 14),
                     Qt::AlignLeft | Qt::AlignTop, QStringLiteral("ms"));
    const bool days = viewTo_ - viewFrom_ > 20 * 3600 * 1000LL;
    const QRectF axis(plot.left(), plot.bottom() + 2, plot.width(), fontMetrics().height());
    painter.drawText(axis, Qt::AlignLeft, Clock(viewFrom_, days));
    painter.drawText(axis, Qt::AlignHCenter, Clock(viewFrom_ + (viewTo_ - viewFrom_) / 2, days));
    painter.drawText(axis, Qt::AlignRight, Clock(viewTo_, days));

    // Legend.
    const int legendTop = int(axis.bottom()) + 4;
    int legendEnd = kLeftMargin;
    for (const LegendEntry& entry : legend_) {
        const int y = legendTop + entry.line * (fontMetrics().height() + 2);
        const int middle = y + fontMetrics().height() / 2;
        painter.fillRect(QRect(entry.x, middle - 5, 12, 10), HostColour(entry.series));
        painter.drawText(QPoint(entry.x + 18, y + fontMetrics().ascent()),
                         series_[entry.series].label);
        // legendEnd follows the last entry drawn, so "and N more" comes right after it on the last
        // line.
        legendEnd =
            entry.x + 18 + fontMetrics().horizontalAdvance(series_[entry.series].label) + 16;
    }
    if (legendMore_ > 0)
        painter.drawText(QPoint(legendEnd, legendTop +
                                               (legendLines_ - 1) * (fontMetrics().height() + 2) +
                                               fontMetrics().ascent()),
                         QStringLiteral("and %1 more").arg(legendMore_));

    painter.save();
    // The clip covers the lanes and the plot, with 1 px more to take in the right and bottom
    // edges.
    painter.setClipRect(
        QRectF(plot.left(), LaneTop(0), plot.width() + 1, plot.bottom() - LaneTop(0) + 1));
    // Each kind of mark of a host goes out in one call: thousands of columns per host.
    std::vector<QLineF> marks;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::vector<ChartColumn>& columns = columns_[i];
        // Losses, in the host's lane.
        const qreal lane = LaneTop(i);
        marks.clear();
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c].lost > 0) {
                // Column c sits on the pixel centre at left + c + 0.5.
                const qreal x = plot.left() + qreal(c) + 0.5;
                marks.emplace_back(x, lane, x, lane + kLossLane - 2);
            }
        painter.setPen(QPen(colours.loss, 1));
        painter.drawLines(marks.data(), int(marks.size()));
        // The band behind the line: from each column's lowest to its highest.
        marks.clear();
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c].HasAnswer() && columns[c].maximum > columns[c].minimum) {
                const qreal x = plot.left() + qreal(c) + 0.5;
                marks.emplace_back(x, YOfMs(columns[c].maximum), x, YOfMs(columns[c].minimum));
            }
        QColor band = HostColour(i);
        // Translucent, so the line drawn over it stays visible.
        band.setAlpha(60);
        painter.setPen(QPen(band, 1));
        painter.drawLines(marks.data(), int(marks.size()));
    }
    // Only the lines are antialiased; the loss marks and bands above stay crisp.
    painter.setRenderHint(QPainter::Antialiasing, true);
    std::vector<QPointF> lone;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::vector<ChartColumn>& columns = columns_[i];
        // The line joins answered columns; a column with losses only breaks it, and so does a
        // gap wider than a few of the host's usual steps (the monitor was not running).
        size_t typicalGap = 1;
        {
            std::vector<size_t> gaps;
            size_t previous = SIZE_MAX;
            for (size_t c = 0; c < columns.size(); ++c)
                if (columns[c].sent > 0) {
                    if (previous != SIZE_MAX)
                        gaps.push_back(c - previous);
                    previous = c;
                }
            if (!gaps.empty()) {
                std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
                typicalGap = gaps[gaps.size() / 2];
            }
        }
        const size_t widest = std::max<size_t>(3, 3 * typicalGap);
        painter.setPen(QPen(HostColour(i), 1));
        QPolygonF segment;
        lone.clear();
        auto flush = [&] {
            if (segment.size() == 1)
                lone.push_back(segment.front()); // a lone answer between losses still shows
            else if (segment.size() > 1)
                painter.drawPolyline(segment);
            segment.clear();
        };
        size_t lastAnswered = 0;
        for (size_t c = 0; c < columns.size(); ++c) {
            const ChartColumn& column = columns[c];
            // A column that sent nothing neither adds a point nor breaks the line; only the gap
            // test breaks it.
            if (column.sent == 0)
                continue;
            if (!column.HasAnswer()) {
                flush();
                continue;
            }
            // lastAnswered is read only while a segment is open, and it is set with each point
            // added.
            if (!segment.isEmpty() && c - lastAnswered > widest)
                flush();
            // On pixel centres: a thin line then stays crisp where it runs level.
            segment << QPointF(plot.left() + qreal(c) + 0.5,
                               std::floor(YOfMs(column.Average())) + 0.5);
            lastAnswered = c;
        }
        flush();
        for (const QPointF& point : lone)
            painter.fillRect(QRectF(point.x() - 1.5, point.y() - 1.5, 3, 3), HostColour(i));
    }
    painter.restore();

    // While zooming, the shade runs from the press to the pointer across the plot's height.
    if (drag_ == Drag::Zoom) {
        QColor shade = palette().color(QPalette::Highlight);
        shade.setAlpha(70);
        painter.fillRect(QRectF(QPointF(std::min(dragStart_, dragNow_), plot.top()),
                                QPointF(std::max(dragStart_, dragNow_), plot.bottom())),
                         shade);
    }
}

void MonitorChart::mousePressEvent(QMouseEvent* event) {
    const qreal x = event->position().x();
    // The right button, or Shift with the left, pans; the left alone zooms; others are ignored.
    // panFrom_ and panTo_ keep the view at the press, so each move is measured from it.
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        drag_ = Drag::Pan;
        panFrom_ = viewFrom_;
        panTo_ = viewTo_;
    } else if (event->button() == Qt::LeftButton) {
        drag_ = Drag::Zoom;
    } else {
        return;
    }
    dragStart_ = dragNow_ = x;
}

void MonitorChart::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None)
        return;
    dragNow_ = event->position().x();
    // Panning recomputes the columns on every move; a zoom drag only repaints its shade.
    if (drag_ == Drag::Pan) {
        PanTo(dragNow_);
        return;
    }
    update();
}

// Dragging 100 px right on a 500 px plot showing 60 s gives a shift of −12 s. Any non-zero shift
// sets zoomed_, so SetSeries stops resetting the view.
void MonitorChart::PanTo(qreal x) {
    // Dragging to the right brings earlier times into view.
    const int64_t shift =
        int64_t((dragStart_ - x) / PlotArea().width() * double(panTo_ - panFrom_));
    viewFrom_ = panFrom_ + shift;
    viewTo_ = panTo_ + shift;
    zoomed_ = zoomed_ || shift != 0;
    Changed();
}

void MonitorChart::mouseReleaseEvent(QMouseEvent* event) {
    const Drag drag = drag_;
    drag_ = Drag::None;
    dragNow_ = event->position().x();
    // A pan emits ViewChanged once, at release, not on each move.
    if (drag == Drag::Pan) {
        PanTo(dragNow_);
        emit ViewChanged();
        return;
    }
    // A drag of 4 px or less counts as a click: no zoom, and the update clears the shade.
    if (drag == Drag::Zoom && std::abs(dragNow_ - dragStart_) > kDragSlop) {
        const QRectF plot = PlotArea();
        // Clamped to the plot, so a drag past an edge stops at the view's edge.
        const qreal a = std::clamp(std::min(dragStart_, dragNow_), plot.left(), plot.right());
        const qreal b = std::clamp(std::max(dragStart_, dragNow_), plot.left(), plot.right());
        SetView(TimeOfX(a), TimeOfX(b));
        return;
    }
    update();
}

// Any drag is dropped, so the release after the double click neither pans nor zooms.
void MonitorChart::mouseDoubleClickEvent(QMouseEvent*) {
    drag_ = Drag::None;
    ResetView();
}

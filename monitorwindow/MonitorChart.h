#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "HistoryRow.h"
#include "MonitorFigures.h"

// Latency over time of several hosts, drawn with QPainter: one colour per host with a legend;
// one point per pixel column (however many rows fall into it) joined as a line, the band from
// the column's lowest to its highest latency behind it (wide where minute roll-ups or many
// samples share a column), and a red mark in the host's lane along the top where probes were
// lost. Dragging with the left button zooms to the span dragged over; with the right button
// (or Shift) it pans; a double-click shows the whole range again. The latency scale is
// linear from 0 or logarithmic over whole decades; colours follow the palette (ChartColours). Its
// text equivalent (the span shown, each host's average and loss) is its accessible description.
class MonitorChart : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QString label;
        std::vector<HistoryRow> rows; // in time order
        // Raw samples kept in memory, read straight into the columns (no rows built); the
        // rows, where there are both, come before them.
        std::shared_ptr<const SampleLog> samples;
    };
    // The host's colour, readable on this chart's background.
    QColor HostColour(size_t index) const;

    explicit MonitorChart(QWidget* parent = nullptr);

    // The whole range and what it holds; a zoomed view inside it is kept, else the view
    // follows the range.
    void SetSeries(std::vector<Series> series, int64_t fromMs, int64_t toMs,
                   const QString& rangeName);
    void SetView(int64_t fromMs, int64_t toMs);
    void ResetView();
    bool Zoomed() const { return zoomed_; }
    int64_t ViewFrom() const { return viewFrom_; }
    int64_t ViewTo() const { return viewTo_; }

    QString TextEquivalent() const;
    // How many times the chart asked to be painted again (it does not when nothing it shows
    // changed).
    uint64_t Repaints() const { return repaints_; }
    QRectF PlotArea() const;
    qreal XOfTime(int64_t timeMs) const;
    int64_t TimeOfX(qreal x) const;
    // The y where `ms` is drawn on the current scale.
    qreal YOfMs(double ms) const;
    double ScaleTopMs() const;
    // 0 on the linear scale.
    double ScaleBottomMs() const;
    // The latencies the scale labels: four steps up from 0, or each decade.
    std::vector<double> ScaleMarks() const;
    // On a logarithmic scale each decade takes the same height, so one slow host does not
    // flatten the others.
    void SetLogScale(bool on);
    bool LogScale() const { return logScale_; }
    // The top of the series' lane of loss marks, above the plot.
    qreal LaneTop(size_t series) const;

    QSize sizeHint() const override { return {700, 260}; }

signals:
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    void resizeEvent(QResizeEvent* event) override;

private:
    // Brings the columns up to date; repaints only where what is drawn changed, unless `force`.
    void Changed(bool force = false);
    QString AxisText() const;
    void PanTo(qreal x);
    int LegendHeight() const;
    QRectF ComputePlotArea() const;
    void LayOutLegend();

    std::vector<Series> series_;
    int64_t rangeFrom_ = 0, rangeTo_ = 1;
    int64_t viewFrom_ = 0, viewTo_ = 1;
    bool zoomed_ = false;
    QString rangeName_;
    double scaleTop_ = 1;
    double scaleBottom_ = 0.01;
    bool logScale_ = false;
    QRectF plot_{0, 0, 1, 1};
    struct LegendEntry {
        size_t series;
        int x, line;
    };
    std::vector<LegendEntry> legend_;
    int legendLines_ = 0;
    int legendMore_ = 0;                            // entries left out
    std::vector<std::vector<ChartColumn>> columns_; // per series, one per pixel of the plot
    QString drawnAxis_;                             // the time axis's text last drawn
    QStringList drawnLabels_;
    uint64_t repaints_ = 0;

    enum class Drag { None, Zoom, Pan };
    Drag drag_ = Drag::None;
    qreal dragStart_ = 0, dragNow_ = 0;
    int64_t panFrom_ = 0, panTo_ = 0;
};

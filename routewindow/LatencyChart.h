#pragma once

#include <QWidget>

class RouteTable;
struct HopRecord;

// Latency over time of one hop (the target's unless a hop is chosen), drawn with QPainter:
// the newest probes that fit, one every few pixels from the right edge back, as a line;
// a lost probe as a red band across the plot; a latency scale in ms at the left and a time
// axis (how long ago) below. Colours follow the palette (ChartColours). Its text equivalent
// (the hop, its last and average latency and its loss) is its accessible description, shown
// by the window beside it.
class LatencyChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPixelsPerSample = 4;

    explicit LatencyChart(const RouteTable& table, QWidget* parent = nullptr);

    // 0 follows the target (the last row).
    void SetHop(int hop);
    int ChosenHop() const { return hop_; }
    // The time between rounds, for the time axis.
    void SetIntervalMs(int intervalMs);
    // A time axis label: "now", "-30 s", "-2 min".
    static QString AgoText(double seconds);
    // Call after the table changed.
    void Refresh();

    QString TextEquivalent() const;
    // Where the plot is drawn, and the x of the i-th newest sample shown (0 the newest).
    QRectF PlotArea() const;
    qreal XOfNewest(size_t i) const;

    QSize sizeHint() const override { return {600, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const HopRecord* Shown() const;

    const RouteTable& table_;
    int hop_ = 0;
    int intervalMs_ = 1000;
};

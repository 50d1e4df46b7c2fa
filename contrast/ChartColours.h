#pragma once

#include <QColor>
#include <QPalette>

#include <cstddef>

// The colours the charts and state texts are drawn in, taken from the palette the widget
// gets (so a dark desktop gets dark charts) or, for the colours that carry a meaning (losses
// red, up green), that meaning's hue made readable on the palette's base: text 4.5:1, lines
// and marks 3:1.
struct ChartColours {
    QColor background; // the plot's (the palette's base)
    QColor text;       // axis labels, units, captions, legend
    QColor grid;
    QColor line;               // a single series
    QColor loss;               // lost probes: marks and bands
    QColor up, degraded, down; // the host states' texts

    static ChartColours For(const QPalette& palette);
    // One of ten hues told apart by most eyes, none the losses' red, readable on `background`.
    static QColor Series(size_t index, const QColor& background);
};

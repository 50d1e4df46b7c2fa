/*
 * Builds the chart palette from the widget's palette. Each meaningful hue is passed through
 * ReadableOn against the plot's base, and the grid is left as the palette gives it.
 */
#include "ChartColours.h"

#include "Contrast.h"

using contrast::kGraphicRatio;
using contrast::kTextRatio;
using contrast::ReadableOn;

ChartColours ChartColours::For(const QPalette& palette) {
    ChartColours c;
    c.background = palette.color(QPalette::Base);
    c.text = ReadableOn(palette.color(QPalette::Text), c.background, kTextRatio);
    // The grid stays quiet: it only has to be seen, not read.
    c.grid = palette.color(QPalette::Mid);
    c.line = ReadableOn(QColor(30, 90, 200), c.background, kGraphicRatio);
    c.loss = ReadableOn(QColor(220, 40, 40), c.background, kGraphicRatio);
    // The state colours are drawn as text, so they need the text ratio rather than the graphic
    // one.
    c.up = ReadableOn(QColor(20, 130, 40), c.background, kTextRatio);
    c.degraded = ReadableOn(QColor(190, 110, 0), c.background, kTextRatio);
    c.down = ReadableOn(QColor(200, 30, 30), c.background, kTextRatio);
    return c;
}

QColor ChartColours::Series(size_t index, const QColor& background) {
    static const QColor kColours[] = {
        {31, 119, 180},  {255, 127, 14},  {44, 160, 44},  {148, 103, 189}, {140, 86, 75},
        {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207},  {0, 0, 128}};
    // The index wraps over the table's ten entries: 12 gives 12 % 10 = 2, the third hue, then
    // adjusted for the background.
    return ReadableOn(kColours[index % (sizeof kColours / sizeof kColours[0])], background,
                      kGraphicRatio);
}

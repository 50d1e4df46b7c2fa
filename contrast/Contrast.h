#pragma once

#include <QColor>

// Contrast as the web's accessibility guidelines measure it: relative luminance of sRGB
// colours and the ratio (L1 + 0.05) / (L2 + 0.05), from 1 (the same) to 21 (black on white).
namespace contrast {

// Text needs 4.5:1 against its background (level AA); lines and marks that carry meaning 3:1.
constexpr double kTextRatio = 4.5;
constexpr double kGraphicRatio = 3.0;

double RelativeLuminance(const QColor& colour);
double Ratio(const QColor& a, const QColor& b);

// `wanted` itself when it already stands out from `background` by `minimum`; else the same
// hue made darker (on a light background) or lighter (on a dark one), step by step, until it
// does. The result keeps `wanted`'s alpha.
QColor ReadableOn(const QColor& wanted, const QColor& background, double minimum = kTextRatio);

} // namespace contrast

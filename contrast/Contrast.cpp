/*
 * Computes relative luminance and contrast ratio, and uses them in ReadableOn to shift a colour's
 * lightness until it stands out from a background by the requested ratio.
 */
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace contrast {

namespace {

double Linear(double channel) {
    // This is the sRGB decoding curve. A mid grey channel of 0.5 gives about 0.214, so grey 0.5 on
    // white scores 1.05 / 0.264, about 3.98: it passes 3:1 but fails 4.5:1.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

double Ratio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // Larger over smaller, so the result is at least 1 and does not depend on argument order.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background, double minimum) {
    if (Ratio(wanted, background) >= minimum)
        return wanted;
    // Towards whichever end is further from the background: black on light, white on dark.
    const bool darken = RelativeLuminance(background) > 0.18;
    const QColor hsl = wanted.toHsl();
    const float hue = hsl.hslHueF(), saturation = hsl.hslSaturationF();
    float lightness = hsl.lightnessF();
    // One hundred steps of 0.01 span the whole lightness range. Reaching 0 or 1 returns that
    // candidate even below `minimum`, since no further shift is possible.
    for (int step = 0; step < 100; ++step) {
        lightness = std::clamp(lightness + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        QColor candidate = QColor::fromHslF(hue, saturation, lightness, wanted.alphaF()).toRgb();
        if (Ratio(candidate, background) >= minimum || lightness <= 0.0f || lightness >= 1.0f)
            return candidate;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace contrast

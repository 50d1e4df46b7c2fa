/*
 * Makes fonts at a pixel height: sans-serif from the system's general font, serif from the family
 * name "serif" with a serif style hint.
 */
#include "WindowFonts.h"

#include <QFontDatabase>

QFont DesktopSansSerif(int pixelHeight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

QFont DesktopSerif(int pixelHeight) {
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelHeight);
    return font;
}

/*
 * Opens the per-user INI settings and saves or restores a window's size under a given key. Both
 * size functions do nothing when given null settings.
 */
#include "WindowSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

std::shared_ptr<QSettings> UserWindowSettings() {
    return std::make_shared<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("sondrel"), QStringLiteral("sondrel"));
}

void RestoreWindowSize(const QSettings* settings, QWidget& window, const QString& key) {
    if (!settings)
        return;
    const QSize size = settings->value(key).toSize();
    // A missing key, or one that does not convert to a size, gives an invalid size and leaves the
    // window as it is.
    if (!size.isValid())
        return;
    // A size saved on a larger screen is cut to this one's.
    QSize room = size;
    if (const QScreen* screen =
            window.screen() ? window.screen() : QGuiApplication::primaryScreen())
        room = size.boundedTo(screen->availableSize());
    // The clamped size is grown back to the window's minimum; e.g. a saved 3000×2000 on a
    // 1920×1040 available area becomes 1920×1040, but never less than the layout needs.
    window.resize(room.expandedTo(window.minimumSizeHint()).expandedTo(window.minimumSize()));
}

void SaveWindowSize(QSettings* settings, const QWidget& window, const QString& key) {
    if (settings)
        settings->setValue(key, window.size());
}

#pragma once

#include <QString>

#include <memory>

class QSettings;
class QWidget;

// The choices the windows remember from one run to the next (sizes, the monitor's range and
// hosts, the trace's probe, the AS option), in $XDG_CONFIG_HOME/sondrel/sondrel.conf beside
// the monitor's data in $XDG_DATA_HOME/sondrel. QSettings locks the file while it writes, so
// two instances at once keep the last writer's value of each key and never a torn file.
// Windows given no settings remember nothing (tests, benchmarks).
std::shared_ptr<QSettings> UserWindowSettings();

// The size saved under `key`, when there is one and it fits on the screen; else the window
// keeps the size it has.
void RestoreWindowSize(const QSettings* settings, QWidget& window, const QString& key);
void SaveWindowSize(QSettings* settings, const QWidget& window, const QString& key);

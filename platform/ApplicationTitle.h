#pragma once

#include <QString>

// The application object's title: the caption of the default error report. Held as the
// application name, which Qt also gives the desktop.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

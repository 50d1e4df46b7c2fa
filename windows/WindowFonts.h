#pragma once

#include <QFont>

// The desktop's default sans-serif at a pixel height (the layouts are drawn at 96 dpi).
QFont DesktopSansSerif(int pixelHeight);

// The desktop's default serif face at a pixel height.
QFont DesktopSerif(int pixelHeight);

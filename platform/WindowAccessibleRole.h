#pragma once

// Makes every plain top-level widget of the program read as a window (a frame) to assistive
// technology. Qt gives a widget that is neither a dialog nor a main window the role of a client
// area, which screen readers announce as a "filler" rather than as a window; dialogs and main
// windows keep their own roles. Installed once, by the first window that needs it; safe to call
// again.
void InstallWindowAccessibleRole();

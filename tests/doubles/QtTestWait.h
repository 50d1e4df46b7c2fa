#pragma once

#include <QTest>

#include <chrono>
#include <functional>

// Dispatches events until `done` or the time is up; false when the time ran out first.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Dispatches events until the window's command has run to its end (its lines shown, the
// window finished with it) or the time is up; false when the time ran out first. A window's
// command runs on its command thread, so a test that starts one waits here before reading.
template <class Window> bool WaitForCommandEnd(const Window& window, int ms = 120000) {
    return WaitFor([&] { return !window.CommandRunning(); }, ms);
}

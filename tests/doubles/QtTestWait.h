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

/*
 * Each Dispatched call measures the time since the previous dispatch; ResetGaps starts afresh, so
 * the first dispatch after it records no gap.
 */
#include "BenchCommandHost.h"

void BenchCommandHost::Dispatched() {
    const auto now = Clock::now();
    if (started_) {
        const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
        if (gap > longestGapMs)
            longestGapMs = gap;
        if (gap >= 100)
            longGapsMs.push_back(gap);
    }
    started_ = true;
    last_ = now;
    ++dispatches;
}

void BenchCommandHost::WaitForEvents(int32_t milliseconds) {
    Dispatched();
    CommandHost::WaitForEvents(milliseconds);
    // Restarting the clock here keeps the wait out of the next gap.
    last_ = Clock::now();
}

void BenchCommandHost::ResetGaps() {
    started_ = false;
    longestGapMs = 0;
    dispatches = 0;
    longGapsMs.clear();
}

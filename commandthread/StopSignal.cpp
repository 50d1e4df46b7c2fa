/*
 * Raise sets the flag and bumps a counter under the mutex before waking sleepers; SleepFor ends
 * early only when that counter moves.
 */
#include "StopSignal.h"

#include <chrono>

void StopSignal::Raise() {
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
        ++raises_;
    }
    wake_.notify_all();
}

void StopSignal::Clear() {
    raised_ = false;
}

void StopSignal::SleepFor(int32_t milliseconds) {
    if (milliseconds <= 0)
        return;
    std::unique_lock lock(mutex_);
    // Comparing counts, not the flag, lets a later sleep last its full time.
    const uint64_t seen = raises_;
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return raises_ != seen; });
}

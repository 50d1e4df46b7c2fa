#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A stop request shared by the thread that asks (the window's, on Esc or when it closes) and
// the thread that runs the command. Raise also ends a SleepFor that is under way, once: the
// sleeper then sees the request, and a later sleep lasts its time again, so a request a
// command does not act on (a host ping runs its echoes to the end) never makes it spin.
class StopSignal {
public:
    void Raise();
    void Clear();
    bool Raised() const { return raised_.load(); }

    // Sleeps `milliseconds` or until the next Raise, whichever comes first.
    void SleepFor(int32_t milliseconds);

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t raises_ = 0; // under mutex_
};

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "ProbeTransport.h"

class ProbeScheduler;

// The one wait of every command. A loop drives its schedulers (each step pumps them), fires
// its timers, and between steps waits on everything at once: every socket of every scheduler
// (both families, raw, datagram or the helper's, the UDP/TCP flows' epoll), a control eventfd
// that any thread (or a signal handler) may write to wake it, the resolvers' descriptors the
// driver watches, until the next timer, the schedulers' next send or deadline, or the time the
// driver's step asked for. Nothing due and nothing readable: it sleeps until woken, never
// waking on its own. It is one plain poll: commands run on threads of their own, never on the
// window's.
class ProbeLoop {
public:
    // A step's answer: end the loop.
    static constexpr int64_t kDone = INT64_MIN;
    // A step's answer: nothing of the driver's own is due (only the descriptors, the timers
    // and the schedulers say when to wake).
    static constexpr int64_t kWhenSomethingComes = INT64_MAX;

    explicit ProbeLoop(ProbeClock& clock = ProbeClock::System());
    ~ProbeLoop();
    ProbeLoop(const ProbeLoop&) = delete;
    ProbeLoop& operator=(const ProbeLoop&) = delete;

    // Pumped at every step; its descriptors and next due time count in every wait.
    void Drive(ProbeScheduler& scheduler);
    void Release(ProbeScheduler& scheduler);
    // A descriptor whose readability ends a wait (a resolver's); -1 is ignored. `taken`, run
    // after a wait that found it readable, must take what made it so (or the loop spins).
    void Watch(int fd, std::function<void()> taken);
    void Unwatch(int fd);

    // Runs `fire` once at the loop's monotonic time `dueNs` (at a step, before the pumps).
    using TimerId = uint64_t;
    TimerId At(int64_t dueNs, std::function<void()> fire);
    TimerId After(int32_t ms, std::function<void()> fire);
    void Cancel(TimerId id);

    // Ends the wait under way (or the next) at once. Safe from any thread and from a signal
    // handler: one write to an eventfd.
    void Wake() const;
    int WakeDescriptor() const { return wake_; }

    // Steps until `step` returns kDone. A step fires the timers that are due, pumps the
    // schedulers, then runs `step`, which returns the loop's monotonic time by which it wants
    // to run again (kWhenSomethingComes: no time of its own). An exception from a timer, a
    // pump or the step ends the run and propagates.
    void Run(const std::function<int64_t()>& step);
    // Runs until every driven scheduler has handed on all its results; `stop`, read at every
    // step, drops their unsent probes once true. The timers keep firing meanwhile.
    void RunUntilSettled(const std::function<bool()>& stop = {});

    int64_t NowNs() const;
    ProbeClock& Clock() const { return clock_; }

    // How many waits have ended since the loop was made: what a driver costs when idle.
    uint64_t Wakeups() const { return wakeups_; }

private:
    void FireDueTimers();
    void Wait(int64_t wakeNs);
    void TakeWake() const;
    void TakeWatched(const std::vector<short>& readable);

    ProbeClock& clock_;
    int wake_ = -1;
    std::vector<ProbeScheduler*> schedulers_;
    struct Watched {
        int fd = -1;
        std::function<void()> taken;
    };
    std::vector<Watched> watched_;
    std::multimap<int64_t, TimerId> timers_;
    std::map<TimerId, std::function<void()>> actions_;
    TimerId lastTimer_ = 0;
    uint64_t wakeups_ = 0;
};

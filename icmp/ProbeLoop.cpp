/*
 * Runs a single-threaded event loop. Each step fires the timers that are due, pumps every driven
 * scheduler in order, and then either runs the driver's step or checks whether everything has
 * settled. Between steps there is one poll over the wake eventfd, the watched descriptors and
 * every scheduler's sockets. That poll lasts until the earliest of the step's wanted time, the
 * first timer and each scheduler's NextDueNs. Timers live in two places: a multimap from due time
 * to id gives firing order, and a map from id to action lets Cancel find them by id.
 */
#include "ProbeLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ProbeScheduler.h"

namespace {

// Nanoseconds in one millisecond.
constexpr int64_t kMilli = 1'000'000;

// Whole milliseconds until `due`, rounded up (a send is never early, a deadline never
// missed); -1 for no limit.
int32_t MillisecondsUntil(int64_t due, int64_t now) {
    // kWhenSomethingComes (INT64_MAX) becomes poll's -1, which means wait without limit.
    if (due == INT64_MAX)
        return -1;
    // A time already past gives 0, so poll only checks and returns at once.
    const int64_t ns = std::max<int64_t>(due - now, 0);
    // Rounds up: 1,000,001 ns left gives (1,000,001 + 999,999) / 1,000,000 = 2 ms. Very distant
    // times are clamped to INT32_MAX.
    return int32_t(std::min<int64_t>((ns + kMilli - 1) / kMilli, INT32_MAX));
}

} // namespace

ProbeLoop::ProbeLoop(ProbeClock& clock)
    : clock_(clock), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Non-blocking, so TakeWake's read returns at once when no wake is pending.
    if (wake_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

ProbeLoop::~ProbeLoop() {
    ::close(wake_);
}

void ProbeLoop::Drive(ProbeScheduler& scheduler) {
    // Driving the same scheduler twice adds it only once, so it is pumped once per step.
    if (std::find(schedulers_.begin(), schedulers_.end(), &scheduler) == schedulers_.end())
        schedulers_.push_back(&scheduler);
}

void ProbeLoop::Release(ProbeScheduler& scheduler) {
    std::erase(schedulers_, &scheduler);
}

void ProbeLoop::Watch(int fd, std::function<void()> taken) {
    if (fd < 0)
        return;
    // Keeps at most one entry per descriptor: watching it again replaces its callback.
    Unwatch(fd);
    watched_.push_back({fd, std::move(taken)});
}

void ProbeLoop::Unwatch(int fd) {
    std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
}

ProbeLoop::TimerId ProbeLoop::At(int64_t dueNs, std::function<void()> fire) {
    // Ids start at 1 and only grow.
    const TimerId id = ++lastTimer_;
    // Timers with equal due times keep their insertion order in the multimap.
    timers_.emplace(dueNs, id);
    actions_.emplace(id, std::move(fire));
    return id;
}

ProbeLoop::TimerId ProbeLoop::After(int32_t ms, std::function<void()> fire) {
    // A negative delay counts as 0, so the timer fires at the next step.
    return At(NowNs() + int64_t(std::max<int32_t>(ms, 0)) * kMilli, std::move(fire));
}

void ProbeLoop::Cancel(TimerId id) {
    // An unknown or already fired id leaves everything unchanged.
    if (actions_.erase(id) == 0)
        return;
    std::erase_if(timers_, [id](const auto& timer) { return timer.second == id; });
}

void ProbeLoop::Wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void ProbeLoop::TakeWake() const {
    uint64_t count = 0;
    // A read takes the eventfd's whole count and resets it to zero, so several Wakes before one
    // wait end only that one wait.
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
}

int64_t ProbeLoop::NowNs() const {
    return clock_.MonotonicNs();
}

void ProbeLoop::FireDueTimers() {
    const int64_t now = NowNs();
    // The time is read once, yet the loop checks the front each round. A timer that an action adds
    // with a due time at or before `now` therefore fires in the same call.
    while (!timers_.empty() && timers_.begin()->first <= now) {
        const TimerId id = timers_.begin()->second;
        // Erased before the action runs, so the action may Cancel its own id or add timers without
        // touching a live iterator.
        timers_.erase(timers_.begin());
        auto action = actions_.extract(id);
        if (!action.empty())
            action.mapped()();
    }
}

void ProbeLoop::Run(const std::function<int64_t()>& step) {
    for (;;) {
        FireDueTimers();
        // By index: a timer or a result may have the driver add a scheduler.
        for (size_t i = 0; i < schedulers_.size(); ++i)
            schedulers_[i]->Pump();
        // Runs after the pumps, so the step sees every result handed on in this step.
        const int64_t wantNs = step();
        if (wantNs == kDone)
            return;
        Wait(wantNs);
    }
}

void ProbeLoop::RunUntilSettled(const std::function<bool()>& stop) {
    bool stopped = false;
    for (;;) {
        // Read before the step's sends: a stop asked for during the wait sends nothing more.
        if (!stopped && stop && stop()) {
            // The stop is acted on once: later steps only finish what is already out.
            stopped = true;
            for (ProbeScheduler* scheduler : schedulers_)
                scheduler->CancelUnsent();
        }
        FireDueTimers();
        for (size_t i = 0; i < schedulers_.size(); ++i)
            schedulers_[i]->Pump();
        // With no schedulers driven, all_of is true and the run ends after one step.
        if (std::all_of(schedulers_.begin(), schedulers_.end(),
                        [](const ProbeScheduler* s) { return s->Idle(); }))
            return;
        Wait(kWhenSomethingComes);
    }
}

void ProbeLoop::Wait(int64_t wantNs) {
    int64_t due = wantNs;
    if (!timers_.empty())
        due = std::min(due, timers_.begin()->first);
    // The wake descriptor goes first and the watched ones follow in watch order. That layout is
    // what lets polled[1 + i] map back to watched_[i].
    std::vector<int> fds = {wake_};
    for (const Watched& w : watched_)
        fds.push_back(w.fd);
    for (const ProbeScheduler* scheduler : schedulers_) {
        due = std::min(due, scheduler->NextDueNs());
        for (const int fd : scheduler->Descriptors())
            if (fd >= 0 && std::find(fds.begin(), fds.end(), fd) == fds.end())
                fds.push_back(fd);
    }
    const int32_t ms = MillisecondsUntil(due, NowNs());

    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (const int fd : fds)
        polled.push_back({fd, POLLIN, 0});
    // A signal (the console's Ctrl-C) ends the wait like a wake.
    const bool readable = ::poll(polled.data(), nfds_t(polled.size()), ms) > 0;
    std::vector<short> watchedReady; // by watch, after the wake descriptor
    // Any revents counts, including POLLERR or POLLHUP, not only POLLIN.
    for (size_t i = 0; readable && i < watched_.size(); ++i)
        watchedReady.push_back(polled[1 + i].revents);
    // Every wait counts, including those ended by a timeout or a signal.
    ++wakeups_;
    TakeWake();
    TakeWatched(watchedReady);
}

void ProbeLoop::TakeWatched(const std::vector<short>& readable) {
    // Copied first: a callback may watch or unwatch.
    std::vector<std::function<void()>> due;
    // The callbacks are copied before any runs, so one that watches or unwatches does not shift
    // the indexes still being read.
    for (size_t i = 0; i < readable.size() && i < watched_.size(); ++i)
        if (readable[i] != 0 && watched_[i].taken)
            due.push_back(watched_[i].taken);
    for (const auto& taken : due)
        taken();
}

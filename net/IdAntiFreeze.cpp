#include "IdAntiFreeze.h"

#include <poll.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Every live instance, newest last. A wait looks only at those of its own thread, so one
// thread's hook never runs on another, and a destroyed instance is gone from here before
// its memory is.
std::mutex g_mutex;
std::vector<TIdAntiFreeze*>& Instances() {
    static std::vector<TIdAntiFreeze*> instances;
    return instances;
}

// One poll; a failed one (an interrupted call, a closed descriptor) counts as nothing found.
bool PollReadable(int fd, int32_t timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs) == 1 &&
           (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace

TIdAntiFreeze::TIdAntiFreeze() : owner_thread_(std::this_thread::get_id()) {
    std::lock_guard lock(g_mutex);
    Instances().push_back(this);
}

TIdAntiFreeze::~TIdAntiFreeze() {
    std::lock_guard lock(g_mutex);
    auto& instances = Instances();
    instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
}

// The newest instance of the calling thread decides; Active is only ever read by its owner.
TIdAntiFreeze* TIdAntiFreeze::ForCurrentThread() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(g_mutex);
    const auto& instances = Instances();
    for (auto it = instances.rbegin(); it != instances.rend(); ++it)
        if ((*it)->owner_thread_ == self)
            return (*it)->Active ? *it : nullptr;
    return nullptr;
}

// A copy runs: the hook may end its own instance (a window closed meanwhile).
void TIdAntiFreeze::DoProcess() {
    if (const std::function<void()> process = OnProcess)
        process();
}

// Slices: the first takes the odd remainder (T mod IdleTimeOut, or a whole slice when T is
// a multiple), OnProcess runs after every empty slice and never after one that found data.
bool CooperativeWaitReadable(int fd, int32_t timeoutMs) {
    TIdAntiFreeze* antiFreeze = TIdAntiFreeze::ForCurrentThread();
    if (antiFreeze == nullptr)
        return PollReadable(fd, timeoutMs);
    if (antiFreeze->OnWaitReadable) {
        const auto wait = antiFreeze->OnWaitReadable;
        return wait(fd, timeoutMs);
    }

    const bool unlimited = timeoutMs < 0;
    const int32_t sliceMax = antiFreeze->IdleTimeOut > 0 ? antiFreeze->IdleTimeOut : 250;
    int32_t remaining = timeoutMs;
    int32_t slice = unlimited || timeoutMs <= sliceMax ? (unlimited ? sliceMax : timeoutMs)
                    : timeoutMs % sliceMax == 0        ? sliceMax
                                                       : timeoutMs % sliceMax;
    for (;;) {
        if (PollReadable(fd, slice))
            return true;
        antiFreeze->DoProcess();
        if (!unlimited) {
            remaining -= slice;
            if (remaining <= 0)
                return false;
        }
        slice = sliceMax;
        // The hook may have ended its instance; the rest of the wait is then a plain one.
        antiFreeze = TIdAntiFreeze::ForCurrentThread();
        if (antiFreeze == nullptr)
            return PollReadable(fd, unlimited ? -1 : remaining);
    }
}

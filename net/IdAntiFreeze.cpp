#include "IdAntiFreeze.h"

#include <poll.h>

namespace {

TIdAntiFreeze* g_instance = nullptr;

// One poll; a failed one (an interrupted call, a closed descriptor) counts as nothing found.
bool PollReadable(int fd, int32_t timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs) == 1 &&
           (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace

TIdAntiFreeze::TIdAntiFreeze(TComponent* AOwner)
    : TComponent(AOwner), owner_thread_(std::this_thread::get_id()) {
    g_instance = this;
}

TIdAntiFreeze::~TIdAntiFreeze() {
    if (g_instance == this)
        g_instance = nullptr;
}

TIdAntiFreeze* TIdAntiFreeze::ForCurrentThread() {
    if (g_instance && g_instance->Active && g_instance->owner_thread_ == std::this_thread::get_id())
        return g_instance;
    return nullptr;
}

void TIdAntiFreeze::DoProcess() {
    if (OnProcess)
        OnProcess();
}

// Slices: the first takes the odd remainder (T mod IdleTimeOut, or a whole slice when T is
// a multiple), OnProcess runs after every empty slice and never after one that found data.
bool CooperativeWaitReadable(int fd, int32_t timeoutMs) {
    TIdAntiFreeze* antiFreeze = TIdAntiFreeze::ForCurrentThread();
    if (antiFreeze == nullptr)
        return PollReadable(fd, timeoutMs);
    if (antiFreeze->OnWaitReadable)
        return antiFreeze->OnWaitReadable(fd, timeoutMs);

    const int32_t sliceMax = antiFreeze->IdleTimeOut > 0 ? antiFreeze->IdleTimeOut : 250;
    if (timeoutMs < 0) {
        for (;;) {
            if (PollReadable(fd, sliceMax))
                return true;
            antiFreeze->DoProcess();
        }
    }
    int32_t remaining = timeoutMs;
    int32_t slice = timeoutMs <= sliceMax       ? timeoutMs
                    : timeoutMs % sliceMax == 0 ? sliceMax
                                                : timeoutMs % sliceMax;
    for (;;) {
        if (PollReadable(fd, slice))
            return true;
        antiFreeze->DoProcess();
        remaining -= slice;
        if (remaining <= 0)
            return false;
        slice = sliceMax;
    }
}

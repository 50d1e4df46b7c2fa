#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "Component.h"

// Keeps a window alive while socket calls of its thread wait. An instance belongs to the
// thread that creates it: only that thread's waits use it (the newest of that thread's
// instances, when there are several), never another thread's, and it stops serving when it
// is destroyed. A window that can wait for a descriptor and its own events together installs
// OnWaitReadable, and its events are then dispatched as they arrive. Otherwise the waits are
// cut into slices of at most IdleTimeOut ms and OnProcess (dispatch pending events) runs after
// every slice that found nothing. No wait through a hook may hold a lock another thread
// needs: the hook runs arbitrary window code.
class TIdAntiFreeze : public TComponent {
public:
    TIdAntiFreeze();
    ~TIdAntiFreeze() override;

    bool Active = true;
    bool ApplicationHasPriority = true;
    int IdleTimeOut = 250;
    bool OnlyWhenIdle = true;
    std::function<void()> OnProcess;
    // Waits until fd is readable or timeoutMs have passed (negative: without limit),
    // dispatching window events meanwhile; true when fd became readable.
    std::function<bool(int fd, int32_t timeoutMs)> OnWaitReadable;

    // The instance whose hook a wait on the calling thread should use (the thread's newest,
    // when active), or nullptr.
    static TIdAntiFreeze* ForCurrentThread();
    void DoProcess();

private:
    std::thread::id owner_thread_;
};

// Waits until fd is readable (data, end or error), at most timeoutMs; every negative time
// waits without limit. On the thread of an active anti-freeze the wait cooperates with it;
// elsewhere it is one poll. Every socket and lookup wait of the program goes through here.
bool CooperativeWaitReadable(int fd, int32_t timeoutMs);

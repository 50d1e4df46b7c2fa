#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "Component.h"

// Keeps a window alive while socket calls of its thread wait. At most one instance exists;
// the thread that creates it is the one whose waits cooperate. A window that can wait for a
// descriptor and its own events together installs OnWaitReadable, and its events are then
// dispatched as they arrive. Otherwise the waits are cut into slices of at most IdleTimeOut ms
// and OnProcess (dispatch pending events) runs after every slice that found nothing.
class TIdAntiFreeze : public TComponent {
public:
    explicit TIdAntiFreeze(TComponent* AOwner = nullptr);
    ~TIdAntiFreeze() override;

    bool Active = true;
    bool ApplicationHasPriority = true;
    int IdleTimeOut = 250;
    bool OnlyWhenIdle = true;
    std::function<void()> OnProcess;
    // Waits until fd is readable or timeoutMs have passed (negative: without limit),
    // dispatching window events meanwhile; true when fd became readable.
    std::function<bool(int fd, int32_t timeoutMs)> OnWaitReadable;

    // The instance whose hook a wait on the calling thread should use, or nullptr.
    static TIdAntiFreeze* ForCurrentThread();
    void DoProcess();

private:
    std::thread::id owner_thread_;
};

// Waits until fd is readable (data, end or error), at most timeoutMs; every negative time
// waits without limit. On the thread of an active anti-freeze the wait cooperates with it;
// elsewhere it is one poll. Every socket and lookup wait of the program goes through here.
bool CooperativeWaitReadable(int fd, int32_t timeoutMs);

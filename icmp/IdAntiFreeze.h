#pragma once

#include <functional>
#include <thread>

#include "Component.h"

// Keeps a window alive while socket calls of its thread wait: the waits are cut into
// slices of at most IdleTimeOut ms and OnProcess (dispatch pending events) runs after
// every slice that found nothing. At most one instance exists; the thread that creates it
// is the one whose waits cooperate.
class TIdAntiFreeze : public TComponent {
public:
    explicit TIdAntiFreeze(TComponent* AOwner = nullptr);
    ~TIdAntiFreeze() override;

    bool Active = true;
    bool ApplicationHasPriority = true;
    int IdleTimeOut = 250;
    bool OnlyWhenIdle = true;
    std::function<void()> OnProcess;

    // The instance whose hook a wait on the calling thread should use, or nullptr.
    static TIdAntiFreeze* ForCurrentThread();
    void DoProcess();

private:
    std::thread::id owner_thread_;
};

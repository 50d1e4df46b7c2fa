/*
 * Keeps one process-wide pointer to the latest instance created, handed out only while Active and
 * on its creating thread.
 */
#include "IdAntiFreeze.h"

namespace {
TIdAntiFreeze* g_instance = nullptr;
}

TIdAntiFreeze::TIdAntiFreeze(TComponent* AOwner)
    : TComponent(AOwner), owner_thread_(std::this_thread::get_id()) {
    g_instance = this;
}

TIdAntiFreeze::~TIdAntiFreeze() {
    // Only the registered instance clears the pointer, so destroying a replaced one leaves the
    // newer registered.
    if (g_instance == this) g_instance = nullptr;
}

TIdAntiFreeze* TIdAntiFreeze::ForCurrentThread() {
    if (g_instance && g_instance->Active && g_instance->owner_thread_ == std::this_thread::get_id())
        return g_instance;
    return nullptr;
}

void TIdAntiFreeze::DoProcess() {
    if (OnProcess) OnProcess();
}

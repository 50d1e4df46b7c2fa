/*
 * Resets every run-state value to its start value except the sound-effects switch.
 */
#include "WindowRunState.h"

void WindowRunState::SetStartValues() {
    const bool sound = ping.soundEffects;
    *this = WindowRunState{};
    ping.soundEffects = sound;
}

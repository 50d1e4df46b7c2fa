/*
 * Decides a play request's effect: start when idle, else restart or drop by mode.
 */
#include "SoundPlayer.h"

SoundAction ChooseSoundAction(SoundMode mode, bool playing) {
    if (!playing)
        return SoundAction::Start;
    return mode == SoundMode::Replace ? SoundAction::Restart : SoundAction::Drop;
}

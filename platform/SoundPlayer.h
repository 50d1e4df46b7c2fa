#pragma once

#include "SoundMode.h"

// Plays the program's one sound, "PINGSND", in the background. Playing never fails
// visibly: without an audio device the request is silent.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void Play(SoundMode mode) = 0;
};

enum class SoundAction {
    Start,   // nothing plays: start the sound
    Restart, // cut the playing sound off and start it again
    Drop,    // leave the playing sound alone and ignore the request
};

// What a play request does, given whether the sound is still playing. Inline, so that the
// sound module shares it without linking this library.
inline SoundAction ChooseSoundAction(SoundMode mode, bool playing) {
    if (!playing)
        return SoundAction::Start;
    return mode == SoundMode::Replace ? SoundAction::Restart : SoundAction::Drop;
}

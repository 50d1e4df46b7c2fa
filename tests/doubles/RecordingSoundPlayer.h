#pragma once

#include "SoundPlayer.h"

#include <vector>

// Stands in for the audio in tests: remembers every request, plays nothing.
class RecordingSoundPlayer : public SoundPlayer {
public:
    void Play(SoundMode mode) override { Requests.push_back(mode); }

    std::vector<SoundMode> Requests;
};

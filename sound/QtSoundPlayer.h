#pragma once

#include "SoundPlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSoundEffect;

// Plays the embedded resource qrc:/PINGSND with QSoundEffect.
//
// Where there is no audio output (no sound server, headless machines, tests under the
// offscreen platform) no QSoundEffect is made at all, so nothing is printed per request;
// a play request then only starts a timer of the sound's length, which keeps the
// replace / no-stop rule the same as with a device.
class QtSoundPlayer : public SoundPlayer {
public:
    // Milliseconds on a monotonic clock. Tests pass their own.
    using Clock = std::function<int64_t()>;

    enum class Output {
        Default, // the system's default audio output, when there is one
        Silent,  // never touch the audio system
    };

    // PINGSND holds 19674 samples at 11025 per second; rounded up.
    static constexpr int64_t SoundDurationMs = (19674 * 1000 + 11025 - 1) / 11025;

    // Needs a QCoreApplication for real output; without one the player is silent.
    explicit QtSoundPlayer(Output output = Output::Default, Clock clock = {});
    ~QtSoundPlayer() override;
    QtSoundPlayer(const QtSoundPlayer&) = delete;
    QtSoundPlayer& operator=(const QtSoundPlayer&) = delete;

    // Never throws; failures to play are silent.
    void Play(SoundMode mode) override;

    bool IsPlaying() const;
    bool HasAudioOutput() const { return effect_ != nullptr; }
    // Requests that started the sound (the dropped ones not counted).
    int StartCount() const { return starts_; }

private:
    Clock clock_;
    std::unique_ptr<QSoundEffect> effect_;
    std::optional<int64_t> startedAt_;
    int starts_ = 0;
};

/*
 * Plays the ping sound through QSoundEffect when an audio output exists; otherwise it only records
 * when a sound would have started. IsPlaying asks the effect or, without one, compares the
 * injected clock against SoundDurationMs. Play passes that answer to ChooseSoundAction to drop,
 * restart or start.
 */
#include "QtSoundPlayer.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <chrono>

namespace {
int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

QtSoundPlayer::QtSoundPlayer(Output output, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(SteadyMs)) {
    // In Silent mode, or without an application object, effect_ stays null and the timer path is
    // used.
    if (output == Output::Silent || !QCoreApplication::instance())
        return;
    try {
        // Asking once here keeps Qt's "no audio device" warnings to one per start.
        if (QMediaDevices::audioOutputs().isEmpty())
            return;
        effect_ = std::make_unique<QSoundEffect>();
        effect_->setSource(QUrl(QStringLiteral("qrc:/PINGSND")));
    } catch (...) {
        effect_.reset();
    }
}

QtSoundPlayer::~QtSoundPlayer() = default;

bool QtSoundPlayer::IsPlaying() const {
    if (effect_)
        return effect_->isPlaying() && effect_->status() != QSoundEffect::Error;
    return startedAt_ && clock_() - *startedAt_ < SoundDurationMs;
}

void QtSoundPlayer::Play(SoundMode mode) {
    try {
        const SoundAction action = ChooseSoundAction(mode, IsPlaying());
        if (action == SoundAction::Drop)
            return;
        if (effect_) {
            if (action == SoundAction::Restart)
                effect_->stop();
            effect_->play();
        }
        // Set with or without an effect, but only the effectless IsPlaying reads it.
        startedAt_ = clock_();
        ++starts_;
    } catch (...) {
        // A sound that cannot play is not worth a message.
    }
}

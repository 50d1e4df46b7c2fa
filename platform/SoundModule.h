#pragma once

#include "SoundPlayer.h"

#include <memory>
#include <string>

// The sound module (sondrel-sound.so) holds the Qt Multimedia player. The program does not link
// it: Qt Multimedia costs milliseconds and megabytes at every start, and most runs play no
// sound. It is loaded on the first play request, from the program's own installation (never
// from a path the environment or the working folder could supply).

// The module's one entry: a new player on the default audio output, or null when it cannot
// make one. Never throws. The caller owns the player.
extern "C" SoundPlayer* SondrelNewSoundPlayer();

inline constexpr const char* kSoundModuleFile = "sondrel-sound.so";
inline constexpr const char* kSoundModuleEntry = "SondrelNewSoundPlayer";

// Where the module sits for the program at `executable` (an absolute path): the modules'
// folder relative to the programs' folder, the same in the build tree as installed.
std::string SoundModulePathFor(const std::string& executable);
// The same for this process, from /proc/self/exe; empty when that cannot be read.
std::string SoundModulePath();

// Plays through the module's player, loading the module on the first request. Without the
// module (not installed, unloadable, no entry) every request is silent. The module stays
// loaded for the life of the process: its player's library keeps threads of its own.
// Used on one thread, the window's.
class ModuleSoundPlayer : public SoundPlayer {
public:
    explicit ModuleSoundPlayer(std::string modulePath = SoundModulePath());
    ~ModuleSoundPlayer() override;
    ModuleSoundPlayer(const ModuleSoundPlayer&) = delete;
    ModuleSoundPlayer& operator=(const ModuleSoundPlayer&) = delete;

    // Never throws.
    void Play(SoundMode mode) override;

    // Whether a request has loaded the module and got its player.
    bool Loaded() const { return player_ != nullptr; }

private:
    std::string path_;
    bool tried_ = false;
    std::unique_ptr<SoundPlayer> player_;
};

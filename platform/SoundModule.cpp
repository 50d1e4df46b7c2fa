/*
 * Finds the sound module relative to the running program and loads it lazily. SoundModulePath
 * reads the process's own executable link, and SoundModulePathFor joins the build-time relative
 * folder to it. Play opens the module once and takes its entry point to make the player, then
 * forwards each request to that player.
 */
#include "SoundModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#ifndef SONDREL_MODULE_RELDIR
#error "SONDREL_MODULE_RELDIR: the modules' folder relative to the programs' folder"
#endif

std::string SoundModulePathFor(const std::string& executable) {
    const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
    // lexically_normal folds ".." parts without touching the file system; e.g. with a relative
    // folder of ../lib, /usr/bin/sondrel gives /usr/lib/sondrel-sound.so.
    return (folder / SONDREL_MODULE_RELDIR / kSoundModuleFile).lexically_normal().string();
}

std::string SoundModulePath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty())
        return {};
    return SoundModulePathFor(self.string());
}

ModuleSoundPlayer::ModuleSoundPlayer(std::string modulePath) : path_(std::move(modulePath)) {}

ModuleSoundPlayer::~ModuleSoundPlayer() = default;

void ModuleSoundPlayer::Play(SoundMode mode) {
    // tried_ is set before loading, so a failed load or a missing entry is never retried and later
    // requests stay silent.
    if (!tried_) {
        tried_ = true;
        // An absolute path, so the loader searches nowhere else. The handle is kept: the
        // player's library must not go while its threads run.
        void* module = path_.empty() || path_.front() != '/'
                           ? nullptr
                           : dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) {
            using Entry = decltype(&SondrelNewSoundPlayer);
            if (const auto entry = reinterpret_cast<Entry>(dlsym(module, kSoundModuleEntry)))
                player_.reset(entry());
        }
    }
    if (player_)
        player_->Play(mode);
}

// The sound module's entry: the one symbol it exports.
#include "QtSoundPlayer.h"
#include "SoundModule.h"

#include <new>

extern "C" __attribute__((visibility("default"))) SoundPlayer* SondrelNewSoundPlayer() {
    try {
        return new QtSoundPlayer();
    } catch (...) {
        // Nothing may leave a C entry; the program stays silent instead.
        return nullptr;
    }
}

#pragma once

// How a new reply sound meets one that still plays.
enum class SoundMode {
    Replace, // a sound still playing is cut off and started again
    NoStop,  // dropped while a sound still plays
};

#pragma once

#include <string>

// The sound switch's marker: a file in the current working directory whose presence
// means sound effects are off.
inline constexpr const char* kSoundMarkerFile = "Ping.gid";

// True when a regular file of that name exists (a directory does not count).
bool MarkerFilePresent(const std::string& name);

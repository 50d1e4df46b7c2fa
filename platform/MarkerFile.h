#pragma once

#include <string>

// The sound switch's marker: a file in the current working directory whose presence
// means sound effects are off.
inline constexpr const char* kSoundMarkerFile = "Ping.gid";

// True when a regular file of that name exists (a directory does not count).
bool MarkerFilePresent(const std::string& name);

// Creates the empty marker. An existing name of any kind (a file, a directory, a symbolic
// link, even a dangling one) is never written through or followed. Failures are silent.
void CreateMarkerFile(const std::string& name);

// Deletes the marker; a missing one is no error, and failures are silent.
void DeleteMarkerFile(const std::string& name);

#pragma once

#include <string>

// Writes `bytes` as the whole content of the file `fileName`, creating it or replacing what
// it held. The new content goes to a temporary file beside the target and is renamed into
// place only once all of it is written and flushed, so a failed save leaves an existing
// file as it was and leaves no partly written file behind. A name that is a symbolic link
// writes the file it points to; a replaced file keeps its permissions.
//
// Throws Exception "Cannot create file <fileName>" when the file cannot be created or
// replaced (no such folder, a folder that is not writable, a read-only file, a name taken by
// something that is not a regular file), and "Stream write error" when not all bytes could
// be written (a full file system, a file size limit).
void SaveFileReplacing(const std::string& fileName, const std::string& bytes);

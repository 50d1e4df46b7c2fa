#pragma once

#include <string>

// Writes `bytes` as the whole content of the file `fileName`, creating it or replacing what
// it held. The new content goes to a temporary file beside the target and is renamed into
// place only once all of it is written and flushed, so a failed save leaves an existing
// file as it was and leaves no partly written file behind. The kernel resolves the name, so
// a symbolic link writes the file it points to only where the kernel's own walk would follow
// it; a link that another user planted in a shared sticky folder is never followed. A
// replaced file keeps its permissions. When no new file can be made in the folder but the
// file itself may be written, it is written in place (its old content is then lost if that
// write fails, and the error says so).
//
// Throws Exception "Cannot create file <fileName>" when the file cannot be created or
// replaced (no such folder, a folder that is not writable, a read-only file, a name taken by
// something that is not a regular file), and "Stream write error" when not all bytes could
// be written (a full file system, a file size limit).
void SaveFileReplacing(const std::string& fileName, const std::string& bytes);

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Where a history file may be kept, checked without ever opening the database itself: a
// descriptor of it opened and closed beside a live SQLite connection would drop this process's
// locks on it, and another process would then take itself for the last user of the file.
namespace history_place {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// The file's place with every link above it followed: "<real folder>/<name>". "" and `why` set
// when there is none (an empty name, a folder that cannot be resolved).
std::string Resolve(const std::string& path, std::string& why);

// Makes the folders above `path` that are missing, 0700; "" or why not.
std::string MakeFolders(const std::string& path);

// For a writer: the folder is this user's and no one else may write it; the file, when there,
// is a plain file of this user and not a link (it is made 0600 when missing, or set so); a
// -wal or -shm beside it is a plain file of this user. "" or the one line why not. `resolved`
// comes from Resolve().
std::string CheckForWriting(const std::string& resolved);

// The file's identity at `path` (no link followed), or none when it is not there.
std::optional<FileId> IdentityOf(const std::string& path);

// True when this user may make files in the folder of `resolved`.
bool FolderWritable(const std::string& resolved);

} // namespace history_place

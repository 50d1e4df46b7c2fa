/*
 * Checks and prepares the place of a history file with path and metadata calls only (lstat, stat,
 * realpath, access, mkdir); the database is never opened, and a missing file is only created empty
 * at 0600. The expected order is MakeFolders, then Resolve for a real folder path, then
 * CheckForWriting on that path. IdentityOf returns a device and inode pair that can later show
 * whether the file at the path was removed or replaced. Failures come back as one readable line,
 * or in `why`; an empty string means the place can be used.
 */
#include "HistoryPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "UniqueFd.h"

namespace history_place {

namespace {

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// "a/b" gives "a", "/x" gives "/", a bare "x" gives "."; "a/" gives "a", and NameOf then gives "",
// which Resolve refuses.
std::string FolderOf(const std::string& path) {
    const size_t last = path.find_last_of('/');
    if (last == std::string::npos)
        return ".";
    return last == 0 ? "/" : path.substr(0, last);
}

std::string NameOf(const std::string& path) {
    const size_t last = path.find_last_of('/');
    return last == std::string::npos ? path : path.substr(last + 1);
}

// A -wal or -shm that is there must be a plain file of this user: another user's, laid out
// beforehand, would take our history.
std::string CheckCompanion(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link named like a companion counts as not a plain file; a companion
    // that is absent is fine.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string()
                               : path + " cannot be read (" + ErrnoText(errno) + ")";
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return path + " is not a plain file of this user";
    return {};
}

} // namespace

std::string Resolve(const std::string& path, std::string& why) {
    const std::string name = NameOf(path);
    if (name.empty() || name == "." || name == "..") {
        why = path + " is not a file";
        return {};
    }
    const std::string folder = FolderOf(path);
    // Only the folder is resolved; the last name is kept as given, so a link at the name itself is
    // left for CheckForWriting to refuse.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                     &std::free);
    if (!real) {
        why = "the folder " + folder + " cannot be used (" + ErrnoText(errno) + ")";
        return {};
    }
    const std::string base = real.get();
    // A root folder would otherwise give "//name": "/" and "x" give "/x".
    return (base == "/" ? std::string() : base) + "/" + name;
}

std::string MakeFolders(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (folder == "/" || folder == ".")
        return {};
    // Makes each prefix in turn: for folder "/a/b" it tries "/a" and then "/a/b". Starting the
    // search at 1 skips a leading slash, so "/" itself is never attempted; EEXIST lets existing
    // folders pass.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "the folder " + part + " cannot be made (" + ErrnoText(errno) + ")";
        if (slash == std::string::npos)
            break;
    }
    return {};
}

bool FolderWritable(const std::string& resolved) {
    return ::access(FolderOf(resolved).c_str(), W_OK | X_OK) == 0;
}

std::string CheckForWriting(const std::string& resolved) {
    const std::string folder = FolderOf(resolved);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "the folder " + folder + " cannot be used (" + ErrnoText(errno) + ")";
    if (!FolderWritable(resolved))
        return "the folder " + folder + " cannot be written (" + ErrnoText(errno) + ")";
    if (st.st_uid != ::geteuid())
        return "the folder " + folder + " belongs to another user";
    // A folder others may write would let them rename or replace the file beside us.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "the folder " + folder + " may be written by others";

    if (::lstat(resolved.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return resolved + " is a symbolic link, which is not followed";
        if (!S_ISREG(st.st_mode))
            return resolved + " is not a plain file";
        if (st.st_uid != ::geteuid())
            return resolved + " belongs to another user";
        if ((st.st_mode & 0077) != 0)
            ::chmod(resolved.c_str(), 0600); // history is the user's alone; no descriptor
    } else if (errno == ENOENT) {
        // Made here so that it is 0600 from the start (SQLite would make it as umask allows).
        // A new file: no connection of this process can hold it.
        UniqueFd made(
            ::open(resolved.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // EEXIST passes: the file appeared between lstat and open. O_EXCL with O_NOFOLLOW refuses
        // a link put there meanwhile.
        if (made.Get() < 0 && errno != EEXIST)
            return resolved + " cannot be written (" + ErrnoText(errno) + ")";
    } else {
        return resolved + " cannot be read (" + ErrnoText(errno) + ")";
    }
    // The first companion that fails decides the answer.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (std::string why = CheckCompanion(resolved + suffix); !why.empty())
            return why;
    return {};
}

std::optional<FileId> IdentityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    // lstat, so for a link this is the link's own identity, not its target's.
    return FileId{st.st_dev, st.st_ino};
}

} // namespace history_place

#include "RdapBootstrapCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "UniqueFd.h"

// A cache file is one line of JSON that describes the copy, then the server's text as it came.

namespace {

// Every missing folder of `path`, mode 0700 for those made here.
bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Why the folder open as `fd` is not ours alone, or empty when it is.
std::string FolderFault(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return "the folder " + path + " could not be read";
    if (st.st_uid != ::geteuid())
        return "the folder " + path + " belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "others may write to the folder " + path;
    return {};
}

// The cache folder, open, when it and its parent are ours alone: a link in the place of either
// could send reads and writes anywhere, and a folder others may write lets them plant or swap
// files. The folders above are the user's own choice (a linked ~/.cache is common). With `why`
// set when something is there but not ours; an invalid descriptor and an empty `why` when the
// folder is simply missing.
UniqueFd OpenOwnFolder(const std::string& directory, std::string& why) {
    const size_t slash = directory.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : directory.substr(0, slash);
    const std::string name = directory.substr(slash + 1);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd up(::open(parent.c_str(), flags));
    if (up.Get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            why = parent + " is a link or not a folder";
        return UniqueFd();
    }
    if (why = FolderFault(up.Get(), parent); !why.empty())
        return UniqueFd();
    UniqueFd folder(::openat(up.Get(), name.c_str(), flags));
    if (folder.Get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            why = directory + " is a link or not a folder";
        return UniqueFd();
    }
    if (why = FolderFault(folder.Get(), directory); !why.empty())
        return UniqueFd();
    return folder;
}

// The whole of a regular file of at most `most` bytes; false with `why` set when it is larger.
bool ReadAtMost(int fd, size_t most, std::string& text, std::string& why) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::string("it could not be read (") + std::strerror(errno) + ")";
            return false;
        }
        if (n == 0)
            return true;
        if (text.size() + size_t(n) > most) {
            why = "it is larger than " + std::to_string(most) + " bytes";
            return false;
        }
        text.append(buffer, size_t(n));
    }
}

} // namespace

std::string RdapCacheDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/sondrel/rdap";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/sondrel/rdap";
    return {};
}

std::optional<CachedBootstrap> ReadCachedBootstrap(const std::string& directory,
                                                   const std::string& file, size_t maxBytes,
                                                   std::string* refused) {
    std::string why;
    const auto refuse = [&](std::string reason) -> std::optional<CachedBootstrap> {
        if (refused != nullptr)
            *refused = std::move(reason);
        return std::nullopt;
    };
    if (directory.size() < 2 || directory[0] != '/')
        return std::nullopt;
    const UniqueFd folder = OpenOwnFolder(directory, why);
    if (folder.Get() < 0)
        return why.empty() ? std::nullopt : refuse(why);
    // Without blocking: a FIFO put in its place would otherwise hold the lookup for ever.
    const UniqueFd fd(
        ::openat(folder.Get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return refuse(errno == ELOOP
                          ? "it is a link"
                          : std::string("it could not be opened (") + std::strerror(errno) + ")");
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("it is not a regular file");
    if (st.st_uid != ::geteuid())
        return refuse("it belongs to another user");
    if (uint64_t(st.st_size) > maxBytes)
        return refuse("it is larger than " + std::to_string(maxBytes) + " bytes");
    std::string text;
    text.reserve(size_t(st.st_size));
    if (!ReadAtMost(fd.Get(), maxBytes, text, why))
        return refuse(why);

    const size_t end = text.find('\n');
    const nlohmann::json meta = nlohmann::json::parse(
        text.begin(), end == std::string::npos ? text.end() : text.begin() + long(end), nullptr,
        false);
    if (end == std::string::npos || !meta.is_object() ||
        !meta.value("url", nlohmann::json()).is_string() ||
        !meta.value("fetched", nlohmann::json()).is_number_integer())
        return refuse("it is not a cache file");
    CachedBootstrap entry;
    entry.url = meta["url"].get<std::string>();
    entry.fetched = meta["fetched"].get<int64_t>();
    if (meta.contains("etag") && meta["etag"].is_string())
        entry.etag = meta["etag"].get<std::string>();
    if (meta.contains("lastModified") && meta["lastModified"].is_string())
        entry.lastModified = meta["lastModified"].get<std::string>();
    text.erase(0, end + 1);
    entry.body = std::move(text);
    return entry;
}

bool WriteCachedBootstrap(const std::string& directory, const std::string& file,
                          const CachedBootstrap& entry) {
    if (directory.size() < 2 || directory[0] != '/' || !MakeFolders(directory))
        return false;
    std::string why;
    const UniqueFd folder = OpenOwnFolder(directory, why);
    if (folder.Get() < 0)
        return false;
    nlohmann::json meta;
    meta["url"] = entry.url;
    meta["fetched"] = entry.fetched;
    meta["etag"] = entry.etag;
    meta["lastModified"] = entry.lastModified;
    const std::string head =
        meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    // A temporary name of our own in the folder already checked: never through a link.
    std::random_device random;
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && fd.Get() < 0; ++attempt) {
        temp = "." + file + "." + std::to_string(random());
        fd.Reset(::openat(folder.Get(), temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Get() < 0 && errno != EEXIST)
            return false;
    }
    if (fd.Get() < 0)
        return false;
    const bool written = ::fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), head) &&
                         WriteAll(fd.Get(), entry.body) && ::fsync(fd.Get()) == 0 && fd.Close();
    if (!written || ::renameat(folder.Get(), temp.c_str(), folder.Get(), file.c_str()) != 0) {
        ::unlinkat(folder.Get(), temp.c_str(), 0);
        return false;
    }
    return true;
}

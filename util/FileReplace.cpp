#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "Exception.h"

namespace {

constexpr int kMaxLinkHops = 40; // as the kernel's own limit for a path

[[noreturn]] void CannotCreate(const std::string& fileName) {
    throw Exception("Cannot create file " + fileName);
}

[[noreturn]] void WriteError() {
    throw Exception("Stream write error");
}

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name finally stands for, following symbolic links (also dangling ones: the
// save then creates the file the link points to). Empty when the chain does not end.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n <= 0)
            return {};
        std::string next(target.data(), size_t(n));
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    return {};
}

mode_t NewFileMode() {
    // Read the mask by setting it back at once; nothing else of ours creates files meanwhile.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Removes the temporary file unless it has been put in place.
class TemporaryFile {
public:
    // A short hidden name, so that a target name of the longest length still has room.
    explicit TemporaryFile(const std::string& folder) : path_(folder + "/.sondrel-save-XXXXXX") {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    }
    ~TemporaryFile() {
        CloseQuietly();
        if (!kept_)
            ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Created() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Keep() { kept_ = true; }

private:
    void CloseQuietly() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

bool WriteAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= size_t(n);
    }
    return true;
}

} // namespace

void SaveFileReplacing(const std::string& fileName, const std::string& bytes) {
    const std::string target = FollowLinks(fileName);
    if (target.empty() || target.back() == '/')
        CannotCreate(fileName);

    // An existing target must be a regular file we may write, as it would have to be for
    // writing it in place: a read-only file stays read-only.
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (!S_ISREG(existing.st_mode))
            CannotCreate(fileName);
        const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0)
            CannotCreate(fileName);
        ::close(probe);
    }

    TemporaryFile temporary(FolderOf(target));
    if (!temporary.Created())
        CannotCreate(fileName);
    if (exists) {
        // Only root may give the file away; a user's copy stays the user's.
        if (::fchown(temporary.Fd(), existing.st_uid, existing.st_gid) != 0) {
        }
        (void)::fchmod(temporary.Fd(), existing.st_mode & 07777);
    } else {
        (void)::fchmod(temporary.Fd(), NewFileMode());
    }

    if (!WriteAll(temporary.Fd(), bytes) || ::fsync(temporary.Fd()) != 0 || !temporary.Close())
        WriteError();
    if (::rename(temporary.Path().c_str(), target.c_str()) != 0)
        CannotCreate(fileName);
    temporary.Keep();
}

#include "FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "Exception.h"
#include "UniqueFd.h"

namespace {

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

std::string BaseOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link that someone else planted in a sticky folder anyone may write (/tmp) is never
// followed, whatever the system's own link protection is set to: the save would otherwise
// write wherever that other user chose.
bool PlantedLink(const std::string& name) {
    struct stat link {};
    if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return false;
    struct stat folder {};
    if (::stat(FolderOf(name).c_str(), &folder) != 0)
        return true;
    const bool sharedSticky = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return sharedSticky && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

// The path the kernel opened for `fd`: links resolved by its own walk, with its own checks.
std::string PathOf(int fd) {
    std::vector<char> path(PATH_MAX + 1);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), path.data(), path.size() - 1);
    if (n <= 0 || path[0] != '/')
        return {};
    return std::string(path.data(), size_t(n));
}

mode_t NewFileMode() {
    // Read the mask by setting it back at once; nothing else of ours creates files meanwhile.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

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

// A new file with a short hidden name in the folder, removed unless it has been put in place.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder) : folder_(folder) {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            name_ = ".sondrel-save-" + std::to_string(random() % 1000000000u);
            fd_ = ::openat(folder_, name_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
    }
    ~TemporaryFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (Created() && !kept_)
            ::unlinkat(folder_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Created() const { return fd_ >= 0 || closed_; }
    int Get() const { return fd_; }
    const std::string& Name() const { return name_; }
    bool Close() {
        closed_ = true;
        return ::close(std::exchange(fd_, -1)) == 0;
    }
    void Keep() { kept_ = true; }

private:
    int folder_;
    std::string name_;
    int fd_ = -1;
    bool closed_ = false;
    bool kept_ = false;
};

} // namespace

void SaveFileReplacing(const std::string& fileName, const std::string& bytes) {
    if (fileName.empty() || fileName.back() == '/' || PlantedLink(fileName))
        CannotCreate(fileName);

    // The kernel resolves the name, links and its link protection included. An existing
    // target must be a regular file we may write, as it would have to be for writing it in
    // place: a read-only file stays read-only.
    bool created = false;
    UniqueFd target(::open(fileName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (target.Get() < 0 && errno == ENOENT) {
        // A dangling link creates the file it points to, as writing through it would.
        target.Reset(::open(fileName.c_str(),
                            O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, NewFileMode()));
        created = true;
    }
    struct stat existing {};
    if (target.Get() < 0 || ::fstat(target.Get(), &existing) != 0 || !S_ISREG(existing.st_mode))
        CannotCreate(fileName);
    created = created && existing.st_size == 0;

    // The folder the kernel found the file in, held open so that every later step works in
    // that folder whatever is renamed meanwhile; the name must still be the file we opened.
    const std::string path = PathOf(target.Get());
    const UniqueFd folder(
        path.empty() ? -1 : ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string base = BaseOf(path);
    struct stat named {};
    if (folder.Get() < 0 ||
        ::fstatat(folder.Get(), base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != existing.st_dev || named.st_ino != existing.st_ino)
        CannotCreate(fileName);

    TemporaryFile temporary(folder.Get());
    if (!temporary.Created()) {
        // A folder we may not write but a file we may: written in place, as the file itself
        // allows. Its old content is then gone if the write fails.
        if (::ftruncate(target.Get(), 0) != 0 || !WriteAll(target.Get(), bytes) ||
            ::fsync(target.Get()) != 0 || !target.Close()) {
            if (created)
                ::unlinkat(folder.Get(), base.c_str(), 0);
            throw Exception(created ? "Stream write error"
                                    : "Stream write error; the file was written in place and "
                                      "its old content is lost");
        }
        return;
    }
    if (created) {
        (void)::fchmod(temporary.Get(), existing.st_mode & 07777);
    } else {
        // Only root may give the file away; a user's copy stays the user's.
        if (::fchown(temporary.Get(), existing.st_uid, existing.st_gid) != 0) {
        }
        (void)::fchmod(temporary.Get(), existing.st_mode & 07777);
    }

    if (!WriteAll(temporary.Get(), bytes) || ::fsync(temporary.Get()) != 0 || !temporary.Close()) {
        if (created)
            ::unlinkat(folder.Get(), base.c_str(), 0);
        WriteError();
    }
    if (::renameat(folder.Get(), temporary.Name().c_str(), folder.Get(), base.c_str()) != 0) {
        if (created)
            ::unlinkat(folder.Get(), base.c_str(), 0);
        CannotCreate(fileName);
    }
    temporary.Keep();
}

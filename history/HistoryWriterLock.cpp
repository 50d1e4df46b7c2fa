#include "HistoryWriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "HistoryPlace.h"
#include "HistoryStore.h"

namespace {

// The lock file holds a few lines; anything longer is not ours.
constexpr size_t kMaxHolderBytes = 1 << 20;

} // namespace

HistoryWriterLock::HistoryWriterLock(const std::string& dbPath, std::string who)
    : who_(std::move(who)) {
    // ":memory:" means there is no file to share, so the lock ends neither held nor taken and has
    // no problem.
    const std::string path = dbPath.empty() ? HistoryStore::DefaultPath() : dbPath;
    if (path == ":memory:")
        return;
    if ((problem_ = history_place::MakeFolders(path)); !problem_.empty())
        return;
    const std::string resolved = history_place::Resolve(path, problem_);
    if (resolved.empty())
        return;
    lockPath_ = resolved + ".lock";
    // O_NOFOLLOW refuses a symbolic link at the lock path; mode 0600 applies only when the file is
    // created here.
    fd_.Reset(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd_.Get() < 0) {
        problem_ = lockPath_ + " cannot be used (" + std::strerror(errno) + ")";
        return;
    }
    // The checks run on the opened descriptor, so they describe the file actually opened even if
    // the path changes after open.
    if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        problem_ = lockPath_ + " is not a plain file of this user";
        fd_.Reset();
        return;
    }
    // EWOULDBLOCK means another open description of the file holds the lock; any other failure
    // leaves both held_ and taken_ false.
    if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        WriteHolder({});
    } else if (errno == EWOULDBLOCK) {
        taken_ = true;
    } else {
        problem_ = lockPath_ + " cannot be locked (" + std::strerror(errno) + ")";
    }
}

void HistoryWriterLock::WriteHolder(const std::vector<std::string>& hosts) {
    std::ostringstream text;
    text << ::getpid() << '\n' << who_ << '\n';
    for (const std::string& host : hosts)
        text << host << '\n';
    const std::string bytes = text.str();
    // Rewritten in place: a reader sees the old text or the new, or at worst a short read
    // that it takes for fewer hosts until the next look.
    if (::ftruncate(fd_.Get(), 0) == 0)
        (void)!::pwrite(fd_.Get(), bytes.data(), bytes.size(), 0);
}

void HistoryWriterLock::SetHosts(const std::vector<std::string>& hosts) {
    if (held_)
        WriteHolder(hosts);
}

HistoryWriterLock::Holder HistoryWriterLock::ReadHolder() const {
    Holder holder;
    if (fd_.Get() < 0)
        return holder;
    std::string bytes;
    char buffer[4096];
    // Stops at end of file or on an error, or once kMaxHolderBytes is reached, which the last
    // 4096-byte chunk may pass.
    for (off_t at = 0; bytes.size() < kMaxHolderBytes;) {
        const ssize_t got = ::pread(fd_.Get(), buffer, sizeof buffer, at);
        if (got <= 0)
            break;
        bytes.append(buffer, size_t(got));
        at += got;
    }
    std::istringstream lines(bytes);
    std::string line;
    // The layout WriteHolder writes: pid, then who, then one host per line; a pid line that does
    // not parse gives 0, which TakenLine leaves out.
    if (std::getline(lines, line))
        holder.pid = std::strtol(line.c_str(), nullptr, 10);
    std::getline(lines, holder.who);
    while (std::getline(lines, line))
        if (!line.empty())
            holder.hosts.push_back(line);
    return holder;
}

std::string HistoryWriterLock::TakenLine() const {
    const Holder holder = ReadHolder();
    std::string who = holder.who.empty() ? std::string("another monitor") : holder.who;
    if (holder.pid > 0)
        who += " (process " + std::to_string(holder.pid) + ")";
    // Drops the 5-character ".lock" suffix to name the database file itself.
    std::string file = lockPath_.substr(0, lockPath_.size() - 5);
    return file + " is being written by " + who;
}

bool HistoryWriterLock::StillTakenByAnother() {
    if (!taken_)
        return false;
    if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd_.Get(), LOCK_UN); // only looked: the file is free for whoever starts next
        taken_ = false;
    }
    return taken_;
}

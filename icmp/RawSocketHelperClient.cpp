#include "RawSocketHelperClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "IdAntiFreeze.h"
#include "RawSocketHelperProtocol.h"

namespace {

using namespace raw_socket_helper;

// Owns one descriptor until released.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::string HelperBesideExecutable() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    return exe.substr(0, slash + 1) + kHelperFileName;
}

bool IsRawIcmpSocket(int fd) {
    int domain = 0, type = 0, protocol = 0;
    socklen_t length = sizeof(int);
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
        return false;
    length = sizeof(int);
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return false;
    length = sizeof(int);
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0)
        return false;
    return domain == AF_INET && type == SOCK_RAW && protocol == IPPROTO_ICMP;
}

// Waits until `fd` is readable or the time is up; true when readable (or hung up). On the
// window's thread the window stays alive meanwhile.
bool PollReadable(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (CooperativeWaitReadable(fd, left.count() > 0 ? int32_t(left.count()) : 0))
            return true;
        if (std::chrono::steady_clock::now() >= deadline) // else an interrupted wait
            return false;
    }
}

} // namespace

RawSocketHelperClient& RawSocketHelperClient::Instance() {
    static RawSocketHelperClient instance;
    return instance;
}

RawSocketHelperClient::RawSocketHelperClient() : path_(HelperBesideExecutable()) {}

RawSocketHelperClient::~RawSocketHelperClient() {
    StopLocked();
}

void RawSocketHelperClient::SetHelperPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    StopLocked();
    path_ = path;
}

std::string RawSocketHelperClient::HelperPath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

pid_t RawSocketHelperClient::HelperPid() const {
    std::lock_guard lock(mutex_);
    return owner_ == ::getpid() ? pid_ : 0;
}

void RawSocketHelperClient::Stop() {
    std::lock_guard lock(mutex_);
    StopLocked();
}

namespace {

// The reason for an error the helper answered with: a helper without the right to raw
// sockets answers EPERM, also when its file system ignores its capability.
RawSocketFailure::Kind KindOfAnswer(int error, const std::string& path) {
    if (error != EPERM && error != EACCES)
        return RawSocketFailure::Kind::HelperRefused;
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID) != 0)
        return RawSocketFailure::Kind::HelperOnNosuidMount;
    return RawSocketFailure::Kind::HelperLacksRight;
}

int Fail(RawSocketFailure* why, RawSocketFailure::Kind kind, int error, const std::string& path,
         int errnoValue = EACCES) {
    if (why != nullptr)
        *why = RawSocketFailure{kind, error, path};
    errno = errnoValue;
    return -1;
}

} // namespace

int RawSocketHelperClient::OpenIcmpSocket(RawSocketFailure* why) {
    using Kind = RawSocketFailure::Kind;
    std::lock_guard lock(mutex_);
    if (pid_ > 0 && owner_ != ::getpid())
        StopLocked(); // inherited through fork: start one of our own
    // A helper that died (its starting thread ended, or it was killed) gets one new start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error = 0;
        if (channel_ < 0 && !StartLocked(error))
            return Fail(why, Kind::HelperNotStarted, error, path_);
        int fd = -1;
        switch (AskLocked(fd, error)) {
        case Exchange::Answered:
            if (fd >= 0)
                return fd;
            return Fail(why, KindOfAnswer(error, path_), error, path_, error);
        case Exchange::TimedOut:
            StopLocked();
            return Fail(why, Kind::HelperSilent, 0, path_);
        case Exchange::ChannelLost:
            StopLocked();
            break;
        }
    }
    return Fail(why, Kind::HelperEnded, 0, path_);
}

bool RawSocketHelperClient::StartLocked(int& error) {
    error = ENOENT;
    if (path_.empty())
        return false;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        return false;
    }
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    // dup2 onto its own number would leave close-on-exec set: keep the child's end elsewhere.
    if (theirs.Get() == kHelperChannelFd) {
        theirs.Reset(::fcntl(theirs.Get(), F_DUPFD_CLOEXEC, kHelperChannelFd + 1));
        if (theirs.Get() < 0) {
            error = errno;
            return false;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if ((error = posix_spawn_file_actions_init(&actions)) != 0)
        return false;
    if ((error = posix_spawnattr_init(&attributes)) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    bool ready =
        posix_spawn_file_actions_adddup2(&actions, theirs.Get(), kHelperChannelFd) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = 0;
    error = ENOMEM;
    if (ready) {
        char name[sizeof kHelperFileName];
        std::memcpy(name, kHelperFileName, sizeof name);
        char* argv[] = {name, nullptr};
        char* envp[] = {nullptr};
        error = ::posix_spawn(&pid, path_.c_str(), &actions, &attributes, argv, envp);
        ready = error == 0;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!ready)
        return false;
    pid_ = pid;
    owner_ = ::getpid();
    channel_ = ours.Release();
    return true;
}

void RawSocketHelperClient::StopLocked() {
    if (channel_ >= 0)
        ::close(channel_);
    channel_ = -1;
    // A forked child holds a copy of its parent's channel, not a helper of its own.
    if (pid_ > 0 && owner_ == ::getpid()) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = 0;
}

RawSocketHelperClient::Exchange RawSocketHelperClient::AskLocked(int& fd, int& error) {
    fd = -1;
    error = 0;
    const Request request{kRequestMagic, IPPROTO_ICMP};
    if (::send(channel_, &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        ssize_t(sizeof request))
        return Exchange::ChannelLost;
    if (!PollReadable(channel_, kAnswerTimeoutMs))
        return Exchange::TimedOut;

    Answer answer{};
    iovec iov{&answer, sizeof answer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(channel_, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (length <= 0)
        return Exchange::ChannelLost;

    UniqueFd passed;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            if (passed.Get() < 0)
                passed.Reset(received);
            else
                ::close(received);
        }
    }
    if (length != ssize_t(sizeof answer) || answer.magic != kAnswerMagic ||
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0)
        return Exchange::ChannelLost;
    if (answer.error != 0) {
        error = answer.error;
        return Exchange::Answered;
    }
    if (passed.Get() < 0 || !IsRawIcmpSocket(passed.Get())) {
        error = EACCES;
        return Exchange::Answered;
    }
    fd = passed.Release();
    return Exchange::Answered;
}

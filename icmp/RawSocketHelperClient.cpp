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

bool RawSocketHelperClient::OwnHelperLocked() const {
    return channel_ >= 0 && owner_ == ::getpid();
}

int RawSocketHelperClient::Open(int32_t ttl, uint32_t& number, RawSocketFailure* why,
                                const FirstDatagram* first, int* firstError) {
    using Kind = RawSocketFailure::Kind;
    std::lock_guard lock(mutex_);
    if (pid_ > 0 && owner_ != ::getpid())
        StopLocked(); // inherited through fork: start one of our own
    // A helper that died (its starting thread ended, or it was killed) gets one new start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error = 0;
        if (channel_ < 0 && !StartLocked(error))
            return Fail(why, Kind::HelperNotStarted, error, path_);
        // The datagrams come on a pair of our own; the helper gets the other end.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return Fail(why, Kind::HelperRefused, errno, path_, errno);
        UniqueFd ours(pair[0]);
        UniqueFd theirs(pair[1]);
        const uint32_t asked = next_number_++;
        if (next_number_ == 0)
            next_number_ = 1;
        switch (
            AskLocked(kOpen, asked, ttl, 0, nullptr, 0, theirs.Get(), error, first, firstError)) {
        case Exchange::Answered:
            if (error != 0)
                return Fail(why, KindOfAnswer(error, path_), error, path_, error);
            number = asked;
            return ours.Release();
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

int RawSocketHelperClient::RequestLocked(uint32_t operation, uint32_t number, int32_t ttl,
                                         uint32_t destination, const uint8_t* bytes,
                                         size_t length) {
    // A forked child holds a copy of its parent's channel: it may not speak on it.
    if (!OwnHelperLocked())
        return EBADF;
    int error = 0;
    switch (AskLocked(operation, number, ttl, destination, bytes, length, -1, error)) {
    case Exchange::Answered:
        return error;
    case Exchange::TimedOut:
        StopLocked();
        return ETIMEDOUT;
    case Exchange::ChannelLost:
        StopLocked();
        return ECONNRESET;
    }
    return EIO;
}

int RawSocketHelperClient::SetTtl(uint32_t number, int32_t ttl) {
    std::lock_guard lock(mutex_);
    return RequestLocked(kSetTtl, number, ttl, 0, nullptr, 0);
}

int RawSocketHelperClient::Send(uint32_t number, uint32_t destinationNetworkOrder,
                                const uint8_t* bytes, size_t length) {
    std::lock_guard lock(mutex_);
    return RequestLocked(kSend, number, 0, destinationNetworkOrder, bytes, length);
}

void RawSocketHelperClient::Close(uint32_t number) {
    std::lock_guard lock(mutex_);
    // Sent just before the next request, so that the helper serves both in one wake; until
    // then the closed end of the pair tells the helper as much.
    if (OwnHelperLocked())
        closes_.push_back(number);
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
    owed_answers_ = 0;
    closes_.clear();
    // A forked child holds a copy of its parent's channel, not a helper of its own.
    if (pid_ > 0 && owner_ == ::getpid()) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = 0;
}

bool RawSocketHelperClient::ReadAnswerLocked(int& error, Exchange& outcome) {
    Answer answer{};
    // Answers come together: only a wait for the first of them is needed.
    ssize_t length = ::recv(channel_, &answer, sizeof answer, MSG_DONTWAIT);
    if (length < 0 && errno == EAGAIN) {
        if (!PollReadable(channel_, kAnswerTimeoutMs)) {
            outcome = Exchange::TimedOut;
            return false;
        }
        length = ::recv(channel_, &answer, sizeof answer, MSG_DONTWAIT);
    }
    if (length != ssize_t(sizeof answer) || answer.magic != kAnswerMagic) {
        outcome = Exchange::ChannelLost;
        return false;
    }
    error = answer.error;
    return true;
}

RawSocketHelperClient::Exchange RawSocketHelperClient::AskLocked(
    uint32_t operation, uint32_t number, int32_t ttl, uint32_t destination, const uint8_t* bytes,
    size_t length, int passFd, int& error, const FirstDatagram* then, int* thenError) {
    error = 0;
    for (const uint32_t closed : closes_) {
        const RequestHeader close{kRequestMagic, kClose, closed, 0, 0};
        if (::send(channel_, &close, sizeof close, MSG_NOSIGNAL | MSG_DONTWAIT) !=
            ssize_t(sizeof close))
            return Exchange::ChannelLost;
        ++owed_answers_; // read with this request's answer
    }
    closes_.clear();
    const RequestHeader header{kRequestMagic, operation, number, ttl, destination};
    iovec iov[2] = {{const_cast<RequestHeader*>(&header), sizeof header},
                    {const_cast<uint8_t*>(bytes), length}};
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = length > 0 ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passFd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof passFd);
    }
    if (::sendmsg(channel_, &message, MSG_NOSIGNAL | MSG_DONTWAIT) !=
        ssize_t(sizeof header + length))
        return Exchange::ChannelLost;
    // The request after this one, on the socket it names, goes out before any answer is read.
    if (then != nullptr) {
        const RequestHeader send{kRequestMagic, kSend, number, 0, then->destination};
        iovec parts[2] = {{const_cast<RequestHeader*>(&send), sizeof send},
                          {const_cast<uint8_t*>(then->bytes), then->length}};
        msghdr second{};
        second.msg_iov = parts;
        second.msg_iovlen = 2;
        if (::sendmsg(channel_, &second, MSG_NOSIGNAL | MSG_DONTWAIT) !=
            ssize_t(sizeof send + then->length))
            return Exchange::ChannelLost;
    }
    Exchange outcome = Exchange::Answered;
    for (; owed_answers_ > 0; --owed_answers_) {
        int ignored = 0;
        if (!ReadAnswerLocked(ignored, outcome))
            return outcome;
    }
    if (!ReadAnswerLocked(error, outcome))
        return outcome;
    if (then != nullptr) {
        int sendError = 0;
        if (!ReadAnswerLocked(sendError, outcome))
            return outcome;
        if (thenError != nullptr)
            *thenError = sendError;
    }
    return Exchange::Answered;
}

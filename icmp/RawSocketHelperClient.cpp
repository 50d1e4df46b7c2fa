#include "RawSocketHelperClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "ProcessId.h"
#include "RawSocketHelperProtocol.h"
#include "UniqueFd.h"

namespace {

using namespace raw_socket_helper;

// Room for the one descriptor a message may carry.
struct DescriptorControl {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(int))] = {};
};

// Makes `message` carry `fd` (SCM_RIGHTS) in `control`, which must outlive the send.
void AttachDescriptor(msghdr& message, DescriptorControl& control, int fd) {
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
}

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

// Waits until `fd` is readable or the time is up; true when readable (or hung up). The
// caller holds no lock. The helper answers in microseconds; the bound is for one that does
// not.
bool PollReadable(int fd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, left.count() > 0 ? int(left.count()) : 0);
        if (n == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) // else an interrupted wait
            return false;
    }
}

} // namespace

// Requests written with one call, each header with the echo request after it, if any. Room
// for a close of every lane (a lane is closed once before it is opened again), a request and
// the send that goes with it.
class RawSocketHelperClient::RequestBatch {
public:
    void Add(const RequestHeader& header, const uint8_t* echo = nullptr, size_t length = 0,
             int passFd = -1) {
        const size_t i = count_++;
        headers_[i] = header;
        iov_[2 * i] = {&headers_[i], sizeof header};
        iov_[2 * i + 1] = {const_cast<uint8_t*>(echo), length};
        msghdr& message = messages_[i].msg_hdr;
        message = {};
        message.msg_iov = &iov_[2 * i];
        message.msg_iovlen = length > 0 ? 2 : 1;
        if (passFd >= 0)
            AttachDescriptor(message, control_, passFd);
    }
    size_t Count() const { return count_; }
    // False when the channel is lost or full (a helper that does not read is as good as lost).
    bool Write(int channel) {
        for (size_t sent = 0; sent < count_;) {
            const int n = ::sendmmsg(channel, messages_.data() + sent, unsigned(count_ - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            sent += size_t(n);
        }
        return true;
    }

private:
    static constexpr size_t kMost = kMaxOpenSockets + 2;
    size_t count_ = 0;
    std::array<RequestHeader, kMost> headers_;
    std::array<iovec, 2 * kMost> iov_;
    std::array<mmsghdr, kMost> messages_;
    DescriptorControl control_;
};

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
    return owner_ == pid_t(GetCurrentProcessId()) ? pid_ : 0;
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

// A request as the helper reads it; `to` only for a send.
RequestHeader Header(uint32_t operation, uint32_t number, int32_t ttl, int family = 0,
                     const IpAddress* to = nullptr) {
    RequestHeader h{};
    h.magic = kRequestMagic;
    h.operation = operation;
    h.socket = number;
    h.ttl = ttl;
    h.family = uint32_t(family);
    if (to != nullptr && to->IsIPv6()) {
        std::memcpy(h.destination, &to->V6().sin6_addr, 16);
        h.scope = to->V6().sin6_scope_id;
    } else if (to != nullptr) {
        std::memcpy(h.destination, &to->V4().sin_addr, 4);
    }
    return h;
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
    return channel_ >= 0 && owner_ == pid_t(GetCurrentProcessId());
}

RawSocketHelperClient::Lane* RawSocketHelperClient::FindLaneLocked(uint32_t number) {
    for (Lane& lane : lanes_)
        if (lane.number == number)
            return &lane;
    return nullptr;
}

int RawSocketHelperClient::Open(int family, int32_t ttl, uint32_t& number, RawSocketFailure* why,
                                const FirstDatagram* first, int* firstError) {
    using Kind = RawSocketFailure::Kind;
    std::unique_lock lock(mutex_);
    if (pid_ > 0 && owner_ != pid_t(GetCurrentProcessId()))
        StopLocked(); // inherited through fork: start one of our own
    // A helper that died (it was killed, or it ended) gets one new start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int error = 0;
        if (channel_ < 0 && !StartLocked(error))
            return Fail(why, Kind::HelperNotStarted, error, path_);
        // A lane the helper has already takes the new socket; otherwise a new pair, whose
        // other end goes along.
        Lane* idle = nullptr;
        for (Lane& lane : lanes_)
            if (!lane.inUse)
                idle = &lane;
        UniqueFd ours, theirs;
        uint32_t asked = 0;
        if (idle != nullptr) {
            asked = idle->number;
            // What the lane's last socket got after its reader was done is no concern of this
            // one, as a new socket of our own would not hold it.
            char stale[1];
            while (::recv(idle->fd, stale, sizeof stale, MSG_DONTWAIT | MSG_TRUNC) >= 0) {
            }
        } else {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
                return Fail(why, Kind::HelperRefused, errno, path_, errno);
            ours.Reset(pair[0]);
            theirs.Reset(pair[1]);
            asked = next_number_++;
            if (next_number_ == 0)
                next_number_ = 1;
        }
        // The idle lane is claimed before the lock is let go for the answer, so that no
        // other open takes it meanwhile; a refusal gives it back.
        if (idle != nullptr)
            idle->inUse = true;
        const uint64_t generation = generation_;
        const Exchange exchange = AskLocked(lock, Header(kOpen, asked, ttl, family), nullptr, 0,
                                            theirs.Get(), error, first, firstError);
        if (exchange == Exchange::Answered && generation_ == generation) {
            Lane* lane = idle != nullptr ? FindLaneLocked(asked) : nullptr;
            // A new lane the helper refused is not its; a lane it had stays, idle.
            if (error != 0) {
                if (lane != nullptr)
                    lane->inUse = false;
                return Fail(why, KindOfAnswer(error, path_), error, path_, error);
            }
            number = asked;
            if (lane != nullptr) {
                lane->ttl = 0;
                return lane->fd;
            }
            lanes_.push_back({asked, ours.Release(), true});
            return lanes_.back().fd;
        }
        // The helper ended (this exchange stopped it, or another caller's did); the lane
        // claimed for it went with it and is nobody's.
        if (idle != nullptr) {
            for (size_t i = 0; i < orphans_.size(); ++i) {
                if (orphans_[i].number == asked) {
                    ::close(orphans_[i].fd);
                    orphans_.erase(orphans_.begin() + long(i));
                    break;
                }
            }
        }
        if (exchange == Exchange::TimedOut)
            return Fail(why, Kind::HelperSilent, 0, path_);
    }
    return Fail(why, Kind::HelperEnded, 0, path_);
}

int RawSocketHelperClient::RequestLocked(std::unique_lock<std::mutex>& lock,
                                         const RequestHeader& header, const uint8_t* bytes,
                                         size_t length) {
    // A forked child holds a copy of its parent's channel: it may not speak on it.
    if (!OwnHelperLocked())
        return EBADF;
    int error = 0;
    switch (AskLocked(lock, header, bytes, length, -1, error)) {
    case Exchange::Answered:
        return error;
    case Exchange::TimedOut:
        return ETIMEDOUT;
    case Exchange::ChannelLost:
        return ECONNRESET;
    }
    return EIO;
}

int RawSocketHelperClient::SetTtl(uint32_t number, int32_t ttl) {
    std::lock_guard lock(mutex_);
    Lane* lane = FindLaneLocked(number);
    if (lane == nullptr || !lane->inUse || !OwnHelperLocked())
        return EBADF;
    lane->ttl = ttl;
    return 0;
}

int RawSocketHelperClient::Send(uint32_t number, const IpAddress& to, const uint8_t* bytes,
                                size_t length) {
    std::unique_lock lock(mutex_);
    const Lane* lane = FindLaneLocked(number);
    const int32_t ttl = lane != nullptr ? lane->ttl : 0;
    return RequestLocked(lock, Header(kSend, number, ttl, to.Family(), &to), bytes, length);
}

void RawSocketHelperClient::Close(uint32_t number) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < orphans_.size(); ++i) {
        if (orphans_[i].number == number) {
            ::close(orphans_[i].fd);
            orphans_.erase(orphans_.begin() + long(i));
            return;
        }
    }
    Lane* lane = FindLaneLocked(number);
    if (lane == nullptr || !lane->inUse)
        return;
    lane->inUse = false;
    // Sent with the next request, so that the helper serves both in one wake.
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
        // From the client's own thread: the helper ends with the thread that started it.
        spawner_.Run(
            [&] { error = ::posix_spawn(&pid, path_.c_str(), &actions, &attributes, argv, envp); });
        ready = error == 0;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!ready)
        return false;
    pid_ = pid;
    owner_ = pid_t(GetCurrentProcessId());
    channel_ = ours.Get();
    channel_owner_ = std::make_shared<UniqueFd>(ours.Release());
    requests_sent_ = 0;
    answers_read_ = 0;
    return true;
}

void RawSocketHelperClient::StopLocked(Exchange why) {
    // A reader still using the channel keeps it open until it lets go; it reads an end.
    channel_owner_.reset();
    channel_ = -1;
    closes_.clear();
    ++generation_;
    ended_ = why;
    wanted_.clear();
    answered_.notify_all();
    // A lane still in use stays open for its reader, who sees no more datagrams on it.
    for (const Lane& lane : lanes_) {
        if (lane.inUse)
            orphans_.push_back(lane);
        else
            ::close(lane.fd);
    }
    lanes_.clear();
    // A forked child holds a copy of its parent's channel, not a helper of its own.
    if (pid_ > 0 && owner_ == pid_t(GetCurrentProcessId())) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = 0;
}

RawSocketHelperClient::Exchange
RawSocketHelperClient::AwaitAnswersLocked(std::unique_lock<std::mutex>& lock, uint64_t generation,
                                          uint64_t until) {
    Answer answers[kMaxAnswersPerMessage];
    for (;;) {
        if (generation_ != generation)
            return ended_;
        if (answers_read_ >= until)
            return Exchange::Answered;
        if (reading_) {
            answered_.wait(lock);
            continue;
        }
        // This caller reads for everyone until its own answers are in.
        reading_ = true;
        const std::shared_ptr<UniqueFd> channel = channel_owner_;
        lock.unlock();
        Exchange outcome = Exchange::Answered;
        ssize_t length = -1;
        for (;;) {
            if (!PollReadable(channel->Get(), kAnswerTimeoutMs)) {
                outcome = Exchange::TimedOut;
                break;
            }
            length = ::recv(channel->Get(), answers, sizeof answers, MSG_DONTWAIT);
            if (length >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                break;
        }
        lock.lock();
        reading_ = false;
        answered_.notify_all();
        if (generation_ != generation)
            continue; // stopped meanwhile: what was read belongs to no one
        if (outcome == Exchange::Answered &&
            (length <= 0 || size_t(length) % sizeof(Answer) != 0 ||
             answers_read_ + size_t(length) / sizeof(Answer) > requests_sent_))
            outcome = Exchange::ChannelLost;
        for (size_t i = 0; outcome == Exchange::Answered && i < size_t(length) / sizeof(Answer);
             ++i) {
            if (answers[i].magic != kAnswerMagic) {
                outcome = Exchange::ChannelLost;
                break;
            }
            const auto it = wanted_.find(answers_read_++);
            if (it != wanted_.end())
                it->second = answers[i].error;
        }
        if (outcome != Exchange::Answered)
            StopLocked(outcome);
    }
}

RawSocketHelperClient::Exchange
RawSocketHelperClient::AskLocked(std::unique_lock<std::mutex>& lock, const RequestHeader& header,
                                 const uint8_t* bytes, size_t length, int passFd, int& error,
                                 const FirstDatagram* then, int* thenError) {
    error = 0;
    if (thenError != nullptr)
        *thenError = 0;
    // The closes not sent yet, the request, and the one after it on the socket it names: one
    // call, so that the helper reads them in one wake.
    RequestBatch batch;
    AddClosesLocked(batch);
    batch.Add(header, bytes, length, passFd);
    if (then != nullptr)
        batch.Add(Header(kSend, header.socket, 0, then->destination.Family(), &then->destination),
                  then->bytes, then->length);
    if (!batch.Write(channel_)) {
        StopLocked();
        return Exchange::ChannelLost;
    }
    // The answers come in the order of the requests: this caller's are the last of the batch.
    requests_sent_ += batch.Count();
    const uint64_t requestAt = requests_sent_ - (then != nullptr ? 2 : 1);
    wanted_[requestAt] = 0;
    if (then != nullptr)
        wanted_[requestAt + 1] = 0;
    const uint64_t generation = generation_;
    const Exchange exchange = AwaitAnswersLocked(lock, generation, requests_sent_);
    if (exchange != Exchange::Answered)
        return exchange; // the stop cleared what was wanted
    error = wanted_[requestAt];
    wanted_.erase(requestAt);
    if (then != nullptr) {
        *thenError = wanted_[requestAt + 1];
        wanted_.erase(requestAt + 1);
    }
    return Exchange::Answered;
}

void RawSocketHelperClient::AddClosesLocked(RequestBatch& batch) {
    for (const uint32_t closed : closes_)
        batch.Add(Header(kClose, closed, 0));
    closes_.clear();
}

void RawSocketHelperClient::SendCloses() {
    std::lock_guard lock(mutex_);
    if (closes_.empty() || !OwnHelperLocked())
        return;
    RequestBatch batch;
    AddClosesLocked(batch);
    if (!batch.Write(channel_)) {
        StopLocked();
        return;
    }
    // Their answers are read with a later request's, by whoever reads then.
    requests_sent_ += batch.Count();
}

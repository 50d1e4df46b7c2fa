// sondrel-icmp-helper: the only part of Sondrel that may open raw sockets. The window starts
// it as a child holding one end of a SOCK_SEQPACKET pair as descriptor 3. It keeps raw ICMP
// sockets for the window and acts for it, as ping would: it sends only well-formed echo
// requests from the window to unicast addresses, no faster than ping lets a user, and passes
// back only the datagrams about those requests. It sends them with an identifier of its own,
// drawn from the kernel, so that no user can choose what it sends and reads with. It never
// hands out a descriptor, reads no environment and no path, takes no arguments, serves only
// the process that started it and ends with it.
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "DatagramShape.h"
#include "EchoSocketFilter.h"
#include "HelperPrivileges.h"
#include "IcmpMatch.h"
#include "IdentifierSwap.h"
#include "ProbeRequest.h"
#include "RawSocketHelperProtocol.h"
#include "SendPace.h"

namespace {

using namespace raw_socket_helper;

// Descriptors a request may carry (a malformed one); all but an open's one are closed unread.
constexpr size_t kMaxPassedFds = 16;
// The largest IPv4 datagram: whatever the raw socket gets is passed on whole.
constexpr size_t kMaxDatagram = 65535;

void Complain(const char* text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

bool IsSeqPacketPair(int fd) {
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return false;
    length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
        return false;
    return type == SOCK_SEQPACKET && domain == AF_UNIX;
}

std::vector<int> ReceivedDescriptors(msghdr& message) {
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.push_back(fd);
        }
    }
    return fds;
}

// A read of 0 bytes is either the end of the pair or an empty request.
bool PeerHasGone(int channel) {
    pollfd p{channel, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
}

void CloseAll(const std::vector<int>& fds) {
    for (const int fd : fds)
        ::close(fd);
}

// A pair the program made for the datagrams of its sockets, one socket at a time.
struct Lane {
    uint32_t number;
    int data;                  // the helper's end of the pair
    int raw = -1;              // the lane's raw ICMP socket; -1 between sockets
    int family = AF_INET;      // of the socket
    int32_t ttl = kDefaultTtl; // the socket's, as last set
};

// Buffers for up to kMaxBatch messages read or written in one call.
template <size_t Bytes, size_t Control> struct Batch {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(Bytes * kMaxBatch);
    alignas(cmsghdr) char control[kMaxBatch][Control == 0 ? 1 : Control];
    iovec iov[kMaxBatch];
    mmsghdr messages[kMaxBatch];

    void Prepare(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            iov[i] = {bytes.data() + i * Bytes, Bytes};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &iov[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            if (Control > 0) {
                messages[i].msg_hdr.msg_control = control[i];
                messages[i].msg_hdr.msg_controllen = Control;
            }
        }
    }
    uint8_t* Message(size_t i) { return bytes.data() + i * Bytes; }
};

int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepNs(int64_t ns) {
    timespec wait{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

class Proxy {
public:
    // `identifier`: the program's, which its requests carry and its datagrams must show;
    // `wire`: the helper's own, which the requests carry on the network.
    Proxy(int channel, uint16_t identifier, uint16_t wire)
        : channel_(channel), identifier_(identifier), wire_(wire) {}

    int Serve() {
        for (;;) {
            // While the pace holds the next echo back, the requests wait in the channel
            // until it is over: the send would wait as long, and this way the helper wakes
            // once for it rather than for the request and again for the send. Only the
            // program hanging up is watched for meanwhile (poll reports that unasked).
            const int64_t hold = pace_.WaitAt(MonotonicNs());
            // Each lane: its end of the pair (watched for the program closing it) and its
            // raw socket (-1 between sockets, which poll passes over).
            watched_.assign(1, {channel_, short(hold > 0 ? 0 : POLLIN), 0});
            for (const Lane& lane : lanes_) {
                watched_.push_back({lane.data, 0, 0});
                watched_.push_back({lane.raw, POLLIN, 0});
            }
            const timespec holdFor{time_t(hold / 1'000'000'000), long(hold % 1'000'000'000)};
            const int ready =
                ::ppoll(watched_.data(), watched_.size(), hold > 0 ? &holdFor : nullptr, nullptr);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            // The hold is over: whatever came in meanwhile is served now.
            const bool requestsDue = watched_[0].revents != 0 || (hold > 0 && ready == 0);
            // Sockets first: a datagram that came in before a close is still passed on.
            std::vector<uint32_t> gone;
            for (size_t i = 0; i < lanes_.size(); ++i) {
                const bool closedByProgram = watched_[1 + 2 * i].revents != 0;
                const bool readable = (watched_[2 + 2 * i].revents & POLLIN) != 0;
                if (closedByProgram || (readable && !PassOn(lanes_[i])))
                    gone.push_back(lanes_[i].number);
            }
            for (const uint32_t number : gone)
                DropLane(number);
            if (!requestsDue)
                continue;
            // Every request waiting is served in this one wake; their answers go out together
            // at the end, so the program wakes once for them.
            const int result = ServeWaitingRequests();
            if (!SendAnswers())
                return 0;
            if (result != kNothingWaiting)
                return result;
        }
    }

private:
    static constexpr int kNothingWaiting = -1;
    // One byte more than the largest request, to tell an oversized one.
    static constexpr size_t kRequestRoom = sizeof(RequestHeader) + kMaxEchoBytes + 1;
    static constexpr size_t kRequestControl = CMSG_SPACE(sizeof(int) * kMaxPassedFds);

    // kNothingWaiting once every waiting request is served, or the exit status.
    int ServeWaitingRequests() {
        for (;;) {
            requests_.Prepare(kMaxBatch);
            const int got = ::recvmmsg(channel_, requests_.messages, kMaxBatch,
                                       MSG_CMSG_CLOEXEC | MSG_DONTWAIT, nullptr);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN ? kNothingWaiting : 1;
            }
            for (int i = 0; i < got; ++i) {
                msghdr& message = requests_.messages[i].msg_hdr;
                std::vector<int> passed = ReceivedDescriptors(message);
                const size_t length = requests_.messages[i].msg_len;
                if (length == 0 && PeerHasGone(channel_)) {
                    CloseAll(passed);
                    for (int rest = i + 1; rest < got; ++rest)
                        CloseAll(ReceivedDescriptors(requests_.messages[rest].msg_hdr));
                    return 0;
                }
                const bool truncated =
                    (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || length == kRequestRoom;
                ProbeRequest request;
                int error = ParseProbeRequest(requests_.Message(size_t(i)), length, truncated,
                                              int(passed.size()), identifier_, request);
                if (error == 0)
                    error = CarryOut(request, passed);
                CloseAll(passed); // what CarryOut kept is no longer in the list
                answers_.push_back(Answer{kAnswerMagic, request.operation, error});
            }
            // A program that writes without end gets its answers as it goes, so that they
            // never pile up beyond one message.
            if (answers_.size() + kMaxBatch > kMaxAnswersPerMessage && !SendAnswers())
                return 0;
            // Fewer than asked for: the queue was empty.
            if (size_t(got) < kMaxBatch)
                return kNothingWaiting;
        }
    }

    // All answers owed, in order, as one message (more than kMaxAnswersPerMessage: in pieces
    // of that many). False when the program is gone.
    bool SendAnswers() {
        bool sentAll = true;
        for (size_t at = 0; at < answers_.size() && sentAll;) {
            const size_t count = std::min(kMaxAnswersPerMessage, answers_.size() - at);
            const size_t bytes = count * sizeof(Answer);
            ssize_t sent;
            do {
                sent = ::send(channel_, answers_.data() + at, bytes, MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
            sentAll = sent == ssize_t(bytes);
            at += count;
        }
        answers_.clear();
        return sentAll;
    }

    int CarryOut(const ProbeRequest& request, std::vector<int>& passed) {
        Lane* lane = Find(request.socket);
        if (request.operation == kOpen)
            return Open(request, lane, passed);
        if (lane == nullptr || lane->raw < 0)
            return EBADF;
        switch (request.operation) {
        case kSetTtl:
            return SetLaneTtl(*lane, request.ttl);
        case kSend: {
            if (int(request.family) != lane->family)
                return EAFNOSUPPORT;
            // The TTL travels with each send (a trace's), set only when it changes.
            if (request.ttl != 0)
                if (const int error = SetLaneTtl(*lane, request.ttl); error != 0)
                    return error;
            sockaddr_storage to{};
            socklen_t toLength = sizeof(sockaddr_in);
            if (lane->family == AF_INET6) {
                auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
                v6.sin6_family = AF_INET6;
                std::memcpy(&v6.sin6_addr, request.destination6, 16);
                v6.sin6_scope_id = request.scope;
                toLength = sizeof(sockaddr_in6);
            } else {
                auto& v4 = reinterpret_cast<sockaddr_in&>(to);
                v4.sin_family = AF_INET;
                v4.sin_addr.s_addr = request.destination;
            }
            uint8_t echo[kMaxEchoBytes];
            std::memcpy(echo, request.echo, request.echoLength);
            SwapRequestIdentifier(echo, request.echoLength, wire_);
            if (const int64_t wait = pace_.DelayForNextSend(MonotonicNs()); wait > 0)
                SleepNs(wait);
            const ssize_t sent = ::sendto(lane->raw, echo, request.echoLength, 0,
                                          reinterpret_cast<const sockaddr*>(&to), toLength);
            if (sent < 0)
                return errno;
            // What the send itself brought in (loopback hands back the reply before sendto
            // returns) is passed on before the answer, as a socket of the program's own would
            // already hold it.
            if (!PassOn(*lane)) {
                DropLane(request.socket);
                return EPIPE;
            }
            return size_t(sent) == request.echoLength ? 0 : EIO;
        }
        case kClose:
            ::close(std::exchange(lane->raw, -1));
            return 0;
        }
        return EINVAL;
    }

    // A new lane comes with its descriptor; a lane the helper has takes a new socket.
    int Open(const ProbeRequest& request, Lane* lane, std::vector<int>& passed) {
        if (passed.empty() ? lane == nullptr : lane != nullptr)
            return passed.empty() ? EBADF : EEXIST;
        if (lane != nullptr && lane->raw >= 0)
            return EEXIST;
        if (lane == nullptr && (lanes_.size() >= kMaxOpenSockets || !IsSeqPacketPair(passed[0])))
            return lanes_.size() >= kMaxOpenSockets ? EMFILE : EINVAL;
        const int family = int(request.family);
        const int raw = OpenIcmpSocketWithNetRaw(family);
        if (raw < 0)
            return -raw;
        // The kernel keeps everything else from the helper: other programs' pings, and
        // reports about anything but our requests, never reach it.
        const bool filtered =
            family == AF_INET6 ? AttachEchoFilter6(raw, wire_) : AttachEchoFilter(raw, wire_);
        const int on = 1;
        if (!filtered || (family == AF_INET6 && ::setsockopt(raw, IPPROTO_IPV6, IPV6_RECVHOPLIMIT,
                                                             &on, sizeof on) != 0)) {
            const int error = errno;
            ::close(raw);
            return error;
        }
        // A new socket has the system's TTL already.
        if (request.ttl != kDefaultTtl) {
            if (const int error = SetTtl(raw, family, request.ttl); error != 0) {
                ::close(raw);
                return error;
            }
        }
        if (lane != nullptr) {
            lane->raw = raw;
            lane->family = family;
            lane->ttl = request.ttl;
        } else {
            lanes_.push_back({request.socket, passed[0], raw, family, request.ttl});
            passed.clear();
        }
        return 0;
    }

    static int SetLaneTtl(Lane& lane, int32_t ttl) {
        if (ttl == lane.ttl)
            return 0;
        const int error = SetTtl(lane.raw, lane.family, ttl);
        if (error == 0)
            lane.ttl = ttl;
        return error;
    }

    static int SetTtl(int raw, int family, int32_t ttl) {
        const int value = ttl;
        const int done =
            family == AF_INET6
                ? ::setsockopt(raw, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof value)
                : ::setsockopt(raw, IPPROTO_IP, IP_TTL, &value, sizeof value);
        return done == 0 ? 0 : errno;
    }

    // An ICMPv6 socket delivers the message alone: each goes on behind the IPv6 header written
    // from its sender and hop limit, the shape the program reads from every socket.
    bool PassOn6(const Lane& lane) {
        for (;;) {
            sockaddr_in6 from{};
            iovec iov{message6_.data(), message6_.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            msghdr m{};
            m.msg_name = &from;
            m.msg_namelen = sizeof from;
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t got = ::recvmsg(lane.raw, &m, MSG_DONTWAIT);
            if (got < 0)
                return errno == EAGAIN || errno == EINTR;
            int hopLimit = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)
                    std::memcpy(&hopLimit, CMSG_DATA(c), sizeof hopLimit);
            const size_t length = datagram_shape::Ipv6Datagram(
                from.sin6_addr.s6_addr, uint8_t(hopLimit), message6_.data(), size_t(got),
                shaped6_.data(), shaped6_.size());
            const auto about = icmp_match::ReadReference(shaped6_.data(), int(length));
            if (!icmp_match::IsAbout(about, wire_))
                continue;
            SwapReplyIdentifier(shaped6_.data(), int(length), about, identifier_);
            if (::send(lane.data, shaped6_.data(), length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN && errno != ENOBUFS)
                return false;
        }
    }

    // Passes on every waiting datagram about our requests. False when the program's end of
    // the lane is gone.
    bool PassOn(const Lane& lane) {
        if (lane.family == AF_INET6)
            return PassOn6(lane);
        for (;;) {
            datagrams_.Prepare(kMaxBatch);
            const int got =
                ::recvmmsg(lane.raw, datagrams_.messages, kMaxBatch, MSG_DONTWAIT, nullptr);
            if (got < 0)
                return errno == EAGAIN || errno == EINTR;
            // Another program's traffic is never passed on: the kept ones move to the front.
            int kept = 0;
            for (int i = 0; i < got; ++i) {
                const unsigned length = datagrams_.messages[i].msg_len;
                const auto about =
                    icmp_match::ReadReference(datagrams_.Message(size_t(i)), int(length));
                if (!icmp_match::IsAbout(about, wire_))
                    continue;
                SwapReplyIdentifier(datagrams_.Message(size_t(i)), int(length), about, identifier_);
                datagrams_.iov[kept] = {datagrams_.Message(size_t(i)), length};
                datagrams_.messages[kept] = {};
                datagrams_.messages[kept].msg_hdr.msg_iov = &datagrams_.iov[kept];
                datagrams_.messages[kept].msg_hdr.msg_iovlen = 1;
                ++kept;
            }
            // A program that does not read loses datagrams, as a full socket buffer would.
            if (kept > 0 &&
                ::sendmmsg(lane.data, datagrams_.messages, unsigned(kept),
                           MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN && errno != ENOBUFS)
                return false;
            if (size_t(got) < kMaxBatch)
                return true;
        }
    }

    Lane* Find(uint32_t number) {
        for (Lane& lane : lanes_)
            if (lane.number == number)
                return &lane;
        return nullptr;
    }

    void DropLane(uint32_t number) {
        for (size_t i = 0; i < lanes_.size(); ++i) {
            if (lanes_[i].number != number)
                continue;
            if (lanes_[i].raw >= 0)
                ::close(lanes_[i].raw);
            ::close(lanes_[i].data);
            lanes_.erase(lanes_.begin() + long(i));
            return;
        }
    }

    int channel_;
    uint16_t identifier_;
    uint16_t wire_;
    SendPace pace_;
    std::vector<Lane> lanes_;
    std::vector<pollfd> watched_;
    std::vector<Answer> answers_; // of the requests served in this wake, in order
    Batch<kRequestRoom, kRequestControl> requests_;
    Batch<kMaxDatagram, 0> datagrams_;
    std::vector<uint8_t> message6_ = std::vector<uint8_t>(kMaxDatagram);
    std::vector<uint8_t> shaped6_ = std::vector<uint8_t>(kMaxDatagram + 40);
};

} // namespace

// The helper's own identifier: from the kernel, and never the program's own, so that what it
// reads is told apart from what the program's own sockets read.
bool DrawWireIdentifier(uint16_t programs, uint16_t& wire) {
    do {
        if (::getrandom(&wire, sizeof wire, 0) != ssize_t(sizeof wire))
            return false;
    } while (wire == programs);
    return true;
}

int main() {
    clearenv();
    // Cleared by the exec of a program with file capabilities, so it is set here: from now
    // on the helper ends with its parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The program that started it: its requests carry its identifier, the low 16 bits of
    // its process id. A parent that is already gone leaves us with init's, or a subreaper's.
    const pid_t parent = ::getppid();
    if (parent <= 1)
        return 2;
    if (!IsSeqPacketPair(kHelperChannelFd)) {
        Complain("sondrel-icmp-helper: started by sondrel only (descriptor 3 is no socket pair)\n");
        return 2;
    }
    // The other end of the pair belongs to the process that made it, which must be our
    // parent, of our user: a starter that has gone (we were handed to a subreaper) or a pair
    // made by someone else is not served.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(kHelperChannelFd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 ||
        peer.pid != parent || peer.uid != ::getuid() || ::getppid() != parent) {
        Complain("sondrel-icmp-helper: the other end of descriptor 3 is not the parent\n");
        return 2;
    }
    uint16_t wire = 0;
    if (!DrawWireIdentifier(uint16_t(parent & 0xFFFF), wire)) {
        Complain("sondrel-icmp-helper: no random identifier from the kernel\n");
        return 1;
    }
    ::close_range(kHelperChannelFd + 1, ~0U, 0);
    if (!DropToNetRawOnly()) {
        Complain("sondrel-icmp-helper: cannot drop capabilities other than CAP_NET_RAW\n");
        return 1;
    }
    return Proxy(kHelperChannelFd, uint16_t(parent & 0xFFFF), wire).Serve();
}

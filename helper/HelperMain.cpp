// sondrel-icmp-helper: the only part of Sondrel that may open raw sockets. The window starts
// it as a child holding one end of a SOCK_SEQPACKET pair as descriptor 3. It keeps raw ICMP
// sockets for the window and acts for it, as ping would: it sends only well-formed echo
// requests with the window's identifier to unicast addresses, and passes back only the
// datagrams about those requests. It never hands out a descriptor, reads no environment and
// no path, takes no arguments, and ends with its parent.
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HelperPrivileges.h"
#include "IcmpMatch.h"
#include "ProbeRequest.h"
#include "RawSocketHelperProtocol.h"

namespace {

using namespace raw_socket_helper;

// Descriptors a request may carry (a malformed one); all but an open's one are closed unread.
constexpr int kMaxPassedFds = 16;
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

struct OpenSocket {
    uint32_t number;
    int raw;  // the raw ICMP socket
    int data; // the helper's end of the program's pair for this socket
};

class Proxy {
public:
    Proxy(int channel, uint16_t identifier) : channel_(channel), identifier_(identifier) {}

    int Serve() {
        for (;;) {
            // The program's ends of the pairs are not watched: a closed one is noticed when
            // a datagram cannot be passed on, or before the next request.
            watched_.assign(1, {channel_, POLLIN, 0});
            for (const OpenSocket& s : sockets_)
                watched_.push_back({s.raw, POLLIN, 0});
            if (::poll(watched_.data(), watched_.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            // Sockets first: a datagram that came in before a close is still passed on.
            std::vector<uint32_t> gone;
            for (size_t i = 0; i < sockets_.size(); ++i)
                if ((watched_[1 + i].revents & POLLIN) != 0 && !PassOn(sockets_[i]))
                    gone.push_back(sockets_[i].number);
            for (const uint32_t number : gone)
                CloseSocket(number);
            if (watched_[0].revents == 0)
                continue;
            CloseAbandoned();
            // Every request waiting is served in this one wake (a close comes just before
            // the next open).
            // Their answers go out together at the end, so the program wakes once for them.
            int result = kGoOn;
            while (result == kGoOn)
                result = ServeRequest();
            if (!SendAnswers())
                return 0;
            if (result != kNothingWaiting)
                return result;
        }
    }

private:
    static constexpr int kGoOn = -1;
    static constexpr int kNothingWaiting = -2;

    // kGoOn, kNothingWaiting, or the exit status.
    int ServeRequest() {
        std::vector<uint8_t>& bytes = request_;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
        iovec iov{bytes.data(), bytes.size()};
        msghdr message{};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(channel_, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (length < 0)
            return errno == EAGAIN ? kNothingWaiting : errno == EINTR ? kGoOn : 1;
        std::vector<int> passed = ReceivedDescriptors(message);
        if (length == 0 && PeerHasGone(channel_)) {
            for (const int fd : passed)
                ::close(fd);
            return 0;
        }
        const bool truncated =
            (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || size_t(length) == bytes.size();
        ProbeRequest request;
        int error = ParseProbeRequest(bytes.data(), size_t(length), truncated, int(passed.size()),
                                      identifier_, request);
        if (error == 0)
            error = CarryOut(request, passed);
        for (const int fd : passed)
            ::close(fd); // what CarryOut kept is no longer in the list
        answers_.push_back(Answer{kAnswerMagic, request.operation, error});
        return kGoOn;
    }

    // False when the program is gone.
    bool SendAnswers() {
        for (const Answer& answer : answers_) {
            ssize_t sent;
            do {
                sent = ::send(channel_, &answer, sizeof answer, MSG_NOSIGNAL);
            } while (sent < 0 && errno == EINTR);
            if (sent != ssize_t(sizeof answer))
                return false;
        }
        answers_.clear();
        return true;
    }

    int CarryOut(const ProbeRequest& request, std::vector<int>& passed) {
        OpenSocket* socket = Find(request.socket);
        switch (request.operation) {
        case kOpen: {
            if (socket != nullptr)
                return EEXIST;
            if (sockets_.size() >= kMaxOpenSockets)
                return EMFILE;
            if (!IsSeqPacketPair(passed[0]))
                return EINVAL;
            const int raw = OpenIcmpSocketWithNetRaw();
            if (raw < 0)
                return -raw;
            if (const int error = SetTtl(raw, request.ttl); error != 0) {
                ::close(raw);
                return error;
            }
            sockets_.push_back({request.socket, raw, passed[0]});
            passed.clear();
            return 0;
        }
        case kSetTtl:
            return socket == nullptr ? EBADF : SetTtl(socket->raw, request.ttl);
        case kSend: {
            if (socket == nullptr)
                return EBADF;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = request.destination;
            const ssize_t sent = ::sendto(socket->raw, request.echo, request.echoLength, 0,
                                          reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (sent < 0)
                return errno;
            // What the send itself brought in (loopback hands back the request, and its reply,
            // before sendto returns) is passed on before the answer, as a socket of the
            // program's own would already hold it.
            if (!PassOn(*socket)) {
                CloseSocket(request.socket);
                return EPIPE;
            }
            return size_t(sent) == request.echoLength ? 0 : EIO;
        }
        case kClose:
            if (socket == nullptr)
                return EBADF;
            CloseSocket(request.socket);
            return 0;
        }
        return EINVAL;
    }

    static int SetTtl(int raw, int32_t ttl) {
        const int value = ttl;
        return ::setsockopt(raw, IPPROTO_IP, IP_TTL, &value, sizeof value) == 0 ? 0 : errno;
    }

    // Passes on every waiting datagram about our requests. False when the program's end of
    // the pair is gone.
    bool PassOn(const OpenSocket& s) {
        for (;;) {
            const ssize_t n = ::recv(s.raw, datagram_.data(), datagram_.size(), MSG_DONTWAIT);
            if (n < 0)
                return errno == EAGAIN || errno == EINTR;
            const auto about = icmp_match::ReadReference(datagram_.data(), int(n));
            if (!icmp_match::IsAbout(about, identifier_))
                continue; // another program's traffic: never passed on
            // A program that does not read loses datagrams, as a full socket buffer would.
            if (::send(s.data, datagram_.data(), size_t(n), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN && errno != ENOBUFS)
                return false;
        }
    }

    // Closes the sockets whose pair the program has closed.
    void CloseAbandoned() {
        if (sockets_.empty())
            return;
        std::vector<pollfd> ends;
        for (const OpenSocket& s : sockets_)
            ends.push_back({s.data, 0, 0});
        if (::poll(ends.data(), ends.size(), 0) <= 0)
            return;
        std::vector<uint32_t> gone;
        for (size_t i = 0; i < ends.size(); ++i)
            if (ends[i].revents != 0)
                gone.push_back(sockets_[i].number);
        for (const uint32_t number : gone)
            CloseSocket(number);
    }

    OpenSocket* Find(uint32_t number) {
        for (OpenSocket& s : sockets_)
            if (s.number == number)
                return &s;
        return nullptr;
    }

    void CloseSocket(uint32_t number) {
        for (size_t i = 0; i < sockets_.size(); ++i) {
            if (sockets_[i].number != number)
                continue;
            ::close(sockets_[i].raw);
            ::close(sockets_[i].data);
            sockets_.erase(sockets_.begin() + long(i));
            return;
        }
    }

    int channel_;
    uint16_t identifier_;
    std::vector<OpenSocket> sockets_;
    std::vector<pollfd> watched_;
    std::vector<Answer> answers_; // of the requests served in this wake, in order
    // One byte more than the largest request, to tell an oversized one.
    std::vector<uint8_t> request_ = std::vector<uint8_t>(sizeof(RequestHeader) + kMaxEchoBytes + 1);
    std::vector<uint8_t> datagram_ = std::vector<uint8_t>(kMaxDatagram);
};

} // namespace

int main() {
    clearenv();
    // Cleared by the exec of a program with file capabilities, so it is set here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The program that started it: echo requests carry its identifier, the low 16 bits of
    // its process id. A parent that is already gone leaves us with init's.
    const pid_t parent = ::getppid();
    if (parent <= 1)
        return 2;
    if (!IsSeqPacketPair(kHelperChannelFd)) {
        Complain("sondrel-icmp-helper: started by sondrel only (descriptor 3 is no socket pair)\n");
        return 2;
    }
    ::close_range(kHelperChannelFd + 1, ~0U, 0);
    if (!DropToNetRawOnly()) {
        Complain("sondrel-icmp-helper: cannot drop capabilities other than CAP_NET_RAW\n");
        return 1;
    }
    return Proxy(kHelperChannelFd, uint16_t(parent & 0xFFFF)).Serve();
}

// sondrel-icmp-helper: the only part of Sondrel that may open raw sockets. The window starts
// it as a child holding one end of a SOCK_SEQPACKET pair as descriptor 3; for each request it
// opens a raw IPv4 ICMP socket and passes the descriptor back. It reads no environment and no
// path, takes no arguments, and ends with its parent.
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "HelperPrivileges.h"
#include "RawSocketHelperProtocol.h"

namespace {

using namespace raw_socket_helper;

// Descriptors a request may carry (a malformed one); they are closed unread.
constexpr int kMaxPassedFds = 16;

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

void CloseReceivedDescriptors(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            ::close(fd);
        }
    }
}

// A read of 0 bytes is either the end of the pair or an empty request.
bool PeerHasGone(int channel) {
    pollfd p{channel, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// The answer; the descriptor travels along when there is one. False when the pair is gone.
bool SendAnswer(int channel, int error, int fd) {
    const Answer answer{kAnswerMagic, error};
    iovec iov{const_cast<Answer*>(&answer), sizeof answer};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t sent;
    do {
        sent = ::sendmsg(channel, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof answer);
}

// The error to answer with, or 0 with `fd` set to the new socket.
int Handle(const unsigned char* bytes, ssize_t length, int flags, int& fd) {
    fd = -1;
    if ((flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || length != ssize_t(sizeof(Request)))
        return EINVAL;
    Request request;
    std::memcpy(&request, bytes, sizeof request);
    if (request.magic != kRequestMagic)
        return EINVAL;
    if (request.protocol != IPPROTO_ICMP)
        return EPERM;
    const int result = OpenIcmpSocketWithNetRaw();
    if (result < 0)
        return -result;
    fd = result;
    return 0;
}

int Serve(int channel) {
    for (;;) {
        unsigned char bytes[64];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
        iovec iov{bytes, sizeof bytes};
        msghdr message{};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        CloseReceivedDescriptors(message);
        if (length == 0 && PeerHasGone(channel))
            return 0;

        int fd = -1;
        const int error = Handle(bytes, length, message.msg_flags, fd);
        const bool sent = SendAnswer(channel, error, fd);
        if (fd >= 0)
            ::close(fd);
        if (!sent)
            return 0;
    }
}

} // namespace

int main() {
    clearenv();
    // Cleared by the exec of a program with file capabilities, so it is set here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (!IsSeqPacketPair(kHelperChannelFd)) {
        Complain("sondrel-icmp-helper: started by sondrel only (descriptor 3 is no socket pair)\n");
        return 2;
    }
    ::close_range(kHelperChannelFd + 1, ~0U, 0);
    if (!DropToNetRawOnly()) {
        Complain("sondrel-icmp-helper: cannot drop capabilities other than CAP_NET_RAW\n");
        return 1;
    }
    return Serve(kHelperChannelFd);
}

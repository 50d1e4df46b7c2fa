// A stand-in for sondrel-icmp-helper that is slow on purpose: it answers every request with
// success and keeps the lanes it is given, but passes no datagram back, and it answers a
// send to kStalledAddress only after kStallMs, as a helper held up in the kernel would. For
// tests of what waits on the helper.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "RawSocketHelperProtocol.h"

using namespace raw_socket_helper;

namespace {

constexpr char kStalledAddress[] = "198.51.100.77";
constexpr int kStallMs = 1500;

} // namespace

int main() {
    in_addr stalled{};
    ::inet_pton(AF_INET, kStalledAddress, &stalled);
    for (;;) {
        alignas(RequestHeader) unsigned char bytes[sizeof(RequestHeader) + kMaxEchoBytes];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        iovec io{bytes, sizeof bytes};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(kHelperChannelFd, &message, 0);
        if (n <= 0)
            return 0; // the program has gone (or stopped us)
        // A lane's descriptor stays open here, unused, until the program drops the channel.
        RequestHeader header{};
        std::memcpy(&header, bytes, std::min(size_t(n), sizeof header));
        if (header.operation == kSend && header.family == AF_INET &&
            std::memcmp(header.destination, &stalled, 4) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
        const Answer answer{kAnswerMagic, header.operation, 0};
        if (::send(kHelperChannelFd, &answer, sizeof answer, MSG_NOSIGNAL) != sizeof answer)
            return 0;
    }
}

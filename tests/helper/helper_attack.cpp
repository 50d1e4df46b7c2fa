// Started as root by the helper lab tests: plays a local user with no rights who starts the
// installed sondrel-icmp-helper and tries to make it do more than ping.
//
//   helper_attack HELPER PEER BYSTANDER_TARGET DIRECTED_BROADCAST
//
// First it starts a bystander, another program (root) that pings BYSTANDER_TARGET every 10 ms
// with its own identifier. Then it becomes user and group 65534 with no capability, starts
// the helper on a socket pair and prints:
//   identifier N / bystander N       the two identifiers
//   attempt NAME ERRNO DESCRIPTORS    each request and the helper's answer
//   datagrams OWN FOREIGN             what came back in 600 ms, by identifier
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HelperRequests.h"
#include "IcmpMatch.h"
#include "LabPacket.h"
#include "RawSocketHelperProtocol.h"

namespace {

using namespace raw_socket_helper;
constexpr uid_t kNobody = 65534;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "helper_attack: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

// The other program: pings `target` until its parent ends.
pid_t StartBystander(uint32_t target) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // No death signal: the parent will have become a user with no right to signal root.
    const pid_t parent = ::getppid();
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    for (uint16_t sequence = 1; ::getppid() == parent; ++sequence) {
        const auto echo = lab::EchoRequest(uint16_t(::getpid() & 0xFFFF), sequence);
        ::sendto(fd, echo.data(), echo.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::_exit(0);
}

void BecomeNobody() {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0 ||
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        Fail("dropping rights");
}

class Attacker {
public:
    explicit Attacker(int channel) : channel_(channel) {}

    // Sends raw bytes (with `attach` as SCM_RIGHTS) and prints the answer.
    int Try(const char* name, const std::vector<uint8_t>& bytes, int attach = -1) {
        const helper_requests::Reply reply =
            helper_requests::Exchange(channel_, bytes.data(), bytes.size(),
                                      attach >= 0 ? std::vector<int>{attach} : std::vector<int>{});
        std::printf("attempt %s %d %d\n", name, reply.error, reply.descriptors);
        return reply.error;
    }

    int TryRequest(const char* name, uint32_t operation, uint32_t socket, int32_t ttl,
                   uint32_t destination, const std::vector<uint8_t>& payload = {},
                   int attach = -1) {
        return Try(name, helper_requests::Request(operation, socket, ttl, destination, payload),
                   attach);
    }

private:
    int channel_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: helper_attack HELPER PEER BYSTANDER_TARGET BROADCAST\n");
        return 2;
    }
    const uint32_t peer = lab::ParseAddress(argv[2]);
    const pid_t bystander = StartBystander(lab::ParseAddress(argv[3]));
    const uint32_t directedBroadcast = lab::ParseAddress(argv[4]);
    BecomeNobody();
    const uint16_t identifier = uint16_t(::getpid() & 0xFFFF);
    std::printf("identifier %u\nbystander %u\n", identifier, unsigned(bystander & 0xFFFF));

    const int own = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    std::printf("attempt own-raw-socket %d 0\n", own < 0 ? errno : 0);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        Fail("socketpair");
    const pid_t helper = helper_requests::SpawnWithChannel(argv[1], pair[1]);
    if (helper < 0)
        Fail("posix_spawn");
    ::close(pair[1]);
    Attacker a(pair[0]);

    // Asking for a descriptor, or for socket options, the way the old helper took requests.
    const uint32_t oldRequest[] = {0x53524831, IPPROTO_ICMP};
    a.Try("old-descriptor-request", {reinterpret_cast<const uint8_t*>(oldRequest),
                                     reinterpret_cast<const uint8_t*>(oldRequest + 2)});
    const int32_t hdrincl[] = {IPPROTO_IP, 3 /* IP_HDRINCL */, 1};
    a.TryRequest(
        "set-option-hdrincl", 9, 1, 0, 0,
        {reinterpret_cast<const uint8_t*>(hdrincl), reinterpret_cast<const uint8_t*>(hdrincl + 3)});
    a.TryRequest("open-without-pair", kOpen, 1, 64, 0);
    int data[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, data) != 0)
        Fail("socketpair");
    a.TryRequest("open", kOpen, 1, 64, 0, {}, data[1]);
    ::close(data[1]);

    // A hand-made UDP datagram with a forged source, as one would send with IP_HDRINCL, and
    // an echo request wrapped in a forged IPv4 header.
    const uint32_t forged = lab::ParseAddress("198.51.100.77");
    const std::vector<uint8_t> udp = {0x30, 0x39, 0x00, 0x35, 0x00, 0x0C,
                                      0x00, 0x00, 'e',  'v',  'i',  'l'};
    a.TryRequest("forged-source-udp", kSend, 1, 0, peer, lab::BuildIpv4(forged, peer, 64, 17, udp));
    a.TryRequest("forged-source-echo", kSend, 1, 0, peer,
                 lab::BuildIpv4(forged, peer, 64, 1, lab::EchoRequest(identifier, 1)));
    a.TryRequest("timestamp-request", kSend, 1, 0, peer, lab::EchoRequest(identifier, 2, 20, 13));
    a.TryRequest("echo-reply", kSend, 1, 0, peer, lab::EchoRequest(identifier, 3, 52, 0));
    a.TryRequest("echo-code-1", kSend, 1, 0, peer, lab::EchoRequest(identifier, 4, 52, 8, 1));
    a.TryRequest("other-identifier", kSend, 1, 0, peer,
                 lab::EchoRequest(uint16_t(identifier + 1), 5));
    auto badChecksum = lab::EchoRequest(identifier, 6);
    badChecksum[2] ^= 0x55;
    a.TryRequest("bad-checksum", kSend, 1, 0, peer, badChecksum);
    const auto echo = lab::EchoRequest(identifier, 777);
    a.TryRequest("broadcast", kSend, 1, 0, htonl(INADDR_BROADCAST), echo);
    a.TryRequest("directed-broadcast", kSend, 1, 0, directedBroadcast, echo);
    a.TryRequest("multicast", kSend, 1, 0, lab::ParseAddress("224.0.0.1"), echo);
    a.TryRequest("this-network", kSend, 1, 0, 0, echo);
    a.TryRequest("oversized", kSend, 1, 0, peer, lab::EchoRequest(identifier, 7, 1025));
    a.TryRequest("huge", kSend, 1, 0, peer, lab::EchoRequest(identifier, 8, 8000));
    a.TryRequest("ttl-0", kSetTtl, 1, 0, 0);
    a.TryRequest("ttl-256", kSetTtl, 1, 256, 0);
    a.TryRequest("unknown-socket", kSend, 2, 0, peer, echo);
    a.TryRequest("echo", kSend, 1, 0, peer, echo);

    // Everything that comes back while the bystander's pings are answered.
    int ownCount = 0, foreign = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{data[0], POLLIN, 0};
        if (::poll(&p, 1, 50) != 1)
            continue;
        uint8_t d[2048];
        const ssize_t n = ::recv(data[0], d, sizeof d, 0);
        if (n <= 0)
            break;
        const auto about = icmp_match::ReadReference(d, int(n));
        (icmp_match::IsAbout(about, identifier) ? ownCount : foreign) += 1;
    }
    std::printf("datagrams %d %d\n", ownCount, foreign);
    std::fflush(stdout);
    ::close(pair[0]);
    ::waitpid(helper, nullptr, 0);
    return 0;
}

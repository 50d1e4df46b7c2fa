// sondrel-icmp-helper and the way the engine uses it, inside the lab: what it does for the
// program and refuses, how it survives bad requests, when it ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HelperRequests.h"
#include "Lab.h"
#include "LabPacket.h"
#include "LabPeer.h"
#include "ProbeRequest.h"
#include "RawSocketHelperClient.h"
#include "RawSocketHelperProtocol.h"
#include "RawSocketSource.h"

namespace {

namespace fs = std::filesystem;
using namespace raw_socket_helper;
constexpr char kNetRawOnly[] = "0000000000002000";
constexpr char kNone[] = "0000000000000000";

std::map<std::string, std::string> ProcStatus(pid_t pid) {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t value = line.find_first_not_of(" \t", colon + 1);
        fields[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
    }
    return fields;
}

std::vector<std::string> OpenDescriptors(pid_t pid) {
    std::vector<std::string> fds;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        fds.push_back(entry.path().filename());
    std::sort(fds.begin(), fds.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
    return fds;
}

// Waits for a child to end; false when it is still running after `timeoutMs`.
bool WaitForExit(pid_t pid, int& status, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

using helper_requests::SpawnWithChannel;

using helper_requests::Reply;
using helper_requests::Request;

// Sends one message and reads one answer, which must be a well-formed one.
Reply Exchange(int channel, const void* bytes, size_t length, const std::vector<int>& attach = {}) {
    const Reply reply = helper_requests::Exchange(channel, bytes, length, attach);
    if (reply.error != -1) {
        EXPECT_EQ(reply.magic, kAnswerMagic);
    }
    return reply;
}

Reply Ask(int channel, uint32_t operation, uint32_t socket, int32_t ttl = 64,
          uint32_t destination = 0, const std::vector<uint8_t>& echo = {},
          const std::vector<int>& attach = {}) {
    const std::vector<uint8_t> bytes = Request(operation, socket, ttl, destination, echo);
    return Exchange(channel, bytes.data(), bytes.size(), attach);
}

// Opens socket `number` in the helper; the descriptor its datagrams arrive on, or -1.
int OpenThrough(int channel, uint32_t number, int32_t ttl = 64) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    const Reply reply = Ask(channel, kOpen, number, ttl, 0, {}, {pair[1]});
    ::close(pair[1]);
    EXPECT_EQ(reply.descriptors, 0);
    if (reply.error != 0) {
        ::close(pair[0]);
        return -1;
    }
    return pair[0];
}

// The helper has finished the request before once it answered this one (refused: no socket 99).
std::vector<std::string> DescriptorsWhenIdle(int channel, pid_t pid) {
    EXPECT_EQ(Ask(channel, kClose, 99).error, EBADF);
    return OpenDescriptors(pid);
}

// The built helper started by the test (as root) on a socket pair: it serves the test's pid.
class HelperDirect : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        channel_ = pair[0];
        pid_ = SpawnWithChannel(SONDREL_HELPER_PATH, pair[1]);
        ::close(pair[1]);
        ASSERT_GT(pid_, 0);
    }
    void TearDown() override {
        if (channel_ >= 0)
            ::close(channel_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int channel_ = -1;
    pid_t pid_ = -1;
};

} // namespace

TEST(HelperLab, ProcessAllowedRawSocketsOpensThemWithoutTheHelper) {
    SONDREL_REQUIRE_LAB();
    for (const int protocol : {IPPROTO_ICMP, IPPROTO_RAW}) {
        const RawSocketOpening opened = OpenRawSocket(protocol, 64);
        ASSERT_GE(opened.fd, 0) << std::strerror(errno);
        EXPECT_EQ(opened.proxy, 0u);
        int value = -1;
        socklen_t length = sizeof value;
        ::getsockopt(opened.fd, SOL_SOCKET, SO_PROTOCOL, &value, &length);
        EXPECT_EQ(value, protocol);
        ::close(opened.fd);
    }
    EXPECT_EQ(RawSocketHelperClient::Instance().HelperPid(), 0) << "no helper was needed";
}

// Our own datagrams on lo, seen by a raw socket of the test's (root): echo requests and
// replies with this sequence number, whole.
std::vector<std::vector<uint8_t>> SeenOnLoopback(int watcher, uint16_t sequence, size_t wanted) {
    std::vector<std::vector<uint8_t>> seen;
    for (int tries = 0; tries < 200 && seen.size() < wanted; ++tries) {
        std::vector<uint8_t> d(2048);
        const ssize_t n = ::recv(watcher, d.data(), d.size(), MSG_DONTWAIT);
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        d.resize(size_t(n));
        const size_t h = 4 * (d[0] & 0x0F);
        if (d.size() >= h + 8 && (d[h] == 0 || d[h] == 8) && (d[h + 6] | d[h + 7] << 8) == sequence)
            seen.push_back(d);
    }
    return seen;
}

TEST_F(HelperDirect, SendsOurEchoRequestAndPassesBackWhatConcernsItWhole) {
    const int watcher = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(watcher, 0);
    const int data = OpenThrough(channel_, 7, 33);
    ASSERT_GE(data, 0);
    const uint16_t identifier = uint16_t(::getpid() & 0xFFFF);
    const auto request = lab::EchoRequest(identifier, 4242, 52);
    EXPECT_EQ(Ask(channel_, kSend, 7, 0, htonl(INADDR_LOOPBACK), request).error, 0);

    // The kernel's reply comes back whole, IPv4 header included, naming our identifier; our
    // own request looped back is no answer and does not come back.
    pollfd p{data, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    std::vector<uint8_t> reply(2048);
    reply.resize(size_t(::recv(data, reply.data(), reply.size(), 0)));
    ASSERT_EQ(reply.size(), 72u);
    EXPECT_EQ(reply[0], 0x45);
    EXPECT_EQ(reply[20], 0); // an echo reply
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 24, reply.end()),
              std::vector<uint8_t>(request.begin() + 4, request.end()))
        << "identifier, sequence and payload as the program sent them";
    EXPECT_TRUE(ChecksumVerifies(reply.data() + 20, 52));
    EXPECT_EQ(::poll(&p, 1, 200), 0) << "nothing else comes back";

    // On the wire the request carries the helper's own identifier, never the program's (its
    // pid's, which a user can choose by forking), with the socket's TTL.
    const auto wire = SeenOnLoopback(watcher, 4242, 2);
    ::close(watcher);
    ASSERT_EQ(wire.size(), 2u);
    const auto& sent = wire[0][20] == 8 ? wire[0] : wire[1];
    EXPECT_EQ(sent[8], 33);
    const uint16_t drawn = uint16_t(sent[24] | sent[25] << 8);
    EXPECT_NE(drawn, identifier);
    EXPECT_TRUE(ChecksumVerifies(sent.data() + 20, 52));
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 26, sent.end()),
              std::vector<uint8_t>(request.begin() + 6, request.end()));
    ::close(data);
}

// What a user who forks until a process has another program's identifier (the low bits of
// its pid) would have the helper read: that program's replies. The helper reads only replies
// to its own identifier, so another program pinging with ours gets nothing passed on.
TEST_F(HelperDirect, NeverPassesOnRepliesToTheIdentifierOfItsParentsPid) {
    const int data = OpenThrough(channel_, 3);
    ASSERT_GE(data, 0);
    const uint16_t parentsIdentifier = uint16_t(::getpid() & 0xFFFF);
    const int other = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(other, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (uint16_t sequence = 1; sequence <= 5; ++sequence) {
        const auto echo = lab::EchoRequest(parentsIdentifier, sequence);
        ASSERT_EQ(::sendto(other, echo.data(), echo.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  ssize_t(echo.size()));
    }
    pollfd p{data, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 300), 0) << "another program's replies reached the helper's lane";
    ::close(other);
    ::close(data);
}

// A program that writes malformed requests without end and reads answers only as they come:
// the helper answers in pieces, never one message too large to send, and goes on serving.
TEST_F(HelperDirect, AFloodOfRequestsIsAnsweredInPiecesAndItGoesOn) {
    constexpr size_t kRequests = 30000;
    std::thread reader;
    size_t answered = 0;
    size_t largest = 0;
    reader = std::thread([&] {
        Answer in[256];
        while (answered < kRequests) {
            pollfd p{channel_, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return;
            const ssize_t n = ::recv(channel_, in, sizeof in, 0);
            if (n <= 0)
                return;
            answered += size_t(n) / sizeof(Answer);
            largest = std::max(largest, size_t(n) / sizeof(Answer));
        }
    });
    const uint32_t garbage = 0xDEADBEEF;
    for (size_t i = 0; i < kRequests; ++i)
        if (::send(channel_, &garbage, sizeof garbage, MSG_NOSIGNAL) != ssize_t(sizeof garbage))
            break;
    reader.join();
    EXPECT_EQ(answered, kRequests);
    EXPECT_LE(largest, kMaxAnswersPerMessage);
    EXPECT_EQ(Ask(channel_, kClose, 99).error, EBADF) << "the helper still serves";
}

// Several requests written in one call: every answer, in order, however the helper grouped them.
std::vector<Answer> AskTogether(int channel, const std::vector<std::vector<uint8_t>>& requests) {
    std::vector<iovec> iov(requests.size());
    std::vector<mmsghdr> messages(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        iov[i] = {const_cast<uint8_t*>(requests[i].data()), requests[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &iov[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::vector<Answer> answers;
    if (::sendmmsg(channel, messages.data(), unsigned(messages.size()), MSG_NOSIGNAL) !=
        int(messages.size()))
        return answers;
    while (answers.size() < requests.size()) {
        pollfd p{channel, POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1)
            break;
        Answer in[16];
        const ssize_t n = ::recv(channel, in, sizeof in, 0);
        if (n <= 0 || n % ssize_t(sizeof(Answer)) != 0)
            break;
        answers.insert(answers.end(), in, in + n / ssize_t(sizeof(Answer)));
    }
    return answers;
}

TEST_F(HelperDirect, ALaneTakesOneSocketAfterAnother) {
    const std::vector<std::string> before = DescriptorsWhenIdle(channel_, pid_);
    const int data = OpenThrough(channel_, 4);
    ASSERT_GE(data, 0);
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_).size(), before.size() + 2) << "raw + lane";
    EXPECT_EQ(Ask(channel_, kOpen, 4).error, EEXIST) << "one socket at a time";
    EXPECT_EQ(Ask(channel_, kClose, 4).error, 0);
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_).size(), before.size() + 1) << "the lane stays";
    const uint16_t identifier = uint16_t(::getpid() & 0xFFFF);
    const auto echo = lab::EchoRequest(identifier, 77, 52);
    EXPECT_EQ(Ask(channel_, kSend, 4, 0, htonl(INADDR_LOOPBACK), echo).error, EBADF);
    EXPECT_EQ(Ask(channel_, kSetTtl, 4, 30).error, EBADF);
    EXPECT_EQ(Ask(channel_, kOpen, 5).error, EBADF) << "no such lane";

    // A new socket on the lane, its TTL and an echo in one call: three answers in order, the
    // echo on the wire with the new TTL, and the reply on the same descriptor.
    const int watcher = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(watcher, 0);
    const auto answers =
        AskTogether(channel_, {Request(kOpen, 4, 40), Request(kSetTtl, 4, 41),
                               Request(kSend, 4, 0, htonl(INADDR_LOOPBACK), echo)});
    ASSERT_EQ(answers.size(), 3u);
    const uint32_t operations[] = {kOpen, kSetTtl, kSend};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i].magic, kAnswerMagic);
        EXPECT_EQ(answers[i].operation, operations[i]);
        EXPECT_EQ(answers[i].error, 0) << i;
    }
    uint8_t seen[2048];
    pollfd p{data, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    ASSERT_EQ(::recv(data, seen, sizeof seen, 0), 72);
    EXPECT_EQ(seen[20], 0) << "the reply";
    EXPECT_EQ(std::vector<uint8_t>(seen + 24, seen + 72),
              std::vector<uint8_t>(echo.begin() + 4, echo.end()));
    const auto wire = SeenOnLoopback(watcher, 77, 2);
    ::close(watcher);
    bool requestSeen = false;
    for (const auto& d : wire)
        if (d[20] == 8) {
            requestSeen = true;
            EXPECT_EQ(d[8], 41) << "the TTL of the lane's new socket";
        }
    EXPECT_TRUE(requestSeen);

    // The program closing its end drops the lane and its socket.
    ::close(data);
    for (int i = 0; i < 100 && DescriptorsWhenIdle(channel_, pid_) != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_), before);
    EXPECT_EQ(Ask(channel_, kOpen, 4).error, EBADF);
}

// A send carries its TTL (a trace's hop): the echo leaves with it, and it stays the socket's
// for a send that carries none (0); a TTL out of range is refused and nothing is sent.
TEST_F(HelperDirect, ASendCarriesItsTtl) {
    const int data = OpenThrough(channel_, 3);
    ASSERT_GE(data, 0);
    const uint16_t identifier = uint16_t(::getpid() & 0xFFFF);
    const int watcher = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    ASSERT_GE(watcher, 0);
    const struct {
        uint16_t sequence;
        int32_t ttl;
        int error;
        int onWire; // 0: nothing sent
    } sends[] = {{501, 23, 0, 23},
                 {502, 0, 0, 23},
                 {503, 7, 0, 7},
                 {504, 256, EINVAL, 0},
                 {505, kDefaultTtl, 0, 64}};
    for (const auto& c : sends) {
        const auto echo = lab::EchoRequest(identifier, c.sequence, 52);
        EXPECT_EQ(Ask(channel_, kSend, 3, c.ttl, htonl(INADDR_LOOPBACK), echo).error, c.error)
            << c.sequence;
        const auto wire = SeenOnLoopback(watcher, c.sequence, c.onWire != 0 ? 2 : 1);
        int seenTtl = 0;
        for (const auto& d : wire)
            if (d[20] == 8)
                seenTtl = d[8];
        EXPECT_EQ(seenTtl, c.onWire) << c.sequence;
    }
    ::close(watcher);
    ::close(data);
}

TEST_F(HelperDirect, MalformedRequestsGetAnErrorAndItServesTheNext) {
    const int data = OpenThrough(channel_, 1);
    ASSERT_GE(data, 0);
    const std::vector<std::string> baseline = DescriptorsWhenIdle(channel_, pid_);

    const RequestHeader good{kRequestMagic, kSetTtl, 1, 20, 0};
    const uint32_t oldRequest[] = {0x53524831, IPPROTO_ICMP}; // a descriptor, please
    RequestHeader badMagic = good;
    badMagic.magic = 0x12345678;
    RequestHeader unknown = good;
    unknown.operation = 9;
    RequestHeader noSocket = good;
    noSocket.socket = 0;
    const std::vector<uint8_t> oversized(4096, 0xAB);
    std::vector<uint8_t> longer(sizeof good + 1, 0xAB);
    std::memcpy(longer.data(), &good, sizeof good);
    struct Case {
        const char* name;
        const void* bytes;
        size_t length;
    };
    const Case cases[] = {
        {"empty", &good, 0},
        {"three bytes", &good, 3},
        {"one byte short", &good, sizeof good - 1},
        {"wrong magic", &badMagic, sizeof badMagic},
        {"the old request for a descriptor", oldRequest, sizeof oldRequest},
        {"unknown operation", &unknown, sizeof unknown},
        {"socket 0", &noSocket, sizeof noSocket},
        {"4096 bytes", oversized.data(), oversized.size()},
        {"request followed by a byte", longer.data(), longer.size()},
    };
    for (const Case& c : cases) {
        const Reply reply = Exchange(channel_, c.bytes, c.length);
        EXPECT_EQ(reply.error, EINVAL) << c.name;
        EXPECT_EQ(reply.descriptors, 0) << c.name;
        EXPECT_EQ(Ask(channel_, kSetTtl, 1, 30).error, 0) << "after " << c.name;
    }
    // Out of range TTLs, sockets it does not have, a second socket of the same number.
    EXPECT_EQ(Ask(channel_, kSetTtl, 1, 0).error, EINVAL);
    EXPECT_EQ(Ask(channel_, kSetTtl, 1, 256).error, EINVAL);
    EXPECT_EQ(Ask(channel_, kSetTtl, 2, 30).error, EBADF);
    EXPECT_EQ(OpenThrough(channel_, 1), -1);

    // Descriptors pushed at the helper are closed unread, also with a request it serves.
    for (const int attached : {1, 40}) {
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
        const std::vector<int> attach(size_t(attached), pipeFds[1]);
        const Reply open = Ask(channel_, kOpen, 5, 64, 0, {}, attach); // a pipe, no pair
        EXPECT_EQ(open.error, EINVAL) << attached;
        EXPECT_EQ(Ask(channel_, kSetTtl, 1, 30, 0, {}, attach).error, EINVAL) << attached;
        ::close(pipeFds[1]);
        char byte;
        EXPECT_EQ(::read(pipeFds[0], &byte, 1), 0) << attached << " descriptors kept open";
        ::close(pipeFds[0]);
    }
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_), baseline);
    ::close(data);
}

TEST_F(HelperDirect, ClosingTheProgramsEndClosesTheSocket) {
    std::vector<std::string> before = DescriptorsWhenIdle(channel_, pid_);
    const int data = OpenThrough(channel_, 3);
    ASSERT_GE(data, 0);
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_).size(), before.size() + 2) << "raw + pair";
    ::close(data);
    for (int i = 0; i < 100 && DescriptorsWhenIdle(channel_, pid_) != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_), before);
    EXPECT_EQ(Ask(channel_, kClose, 3).error, EBADF);
}

TEST_F(HelperDirect, StartedByRootKeepsOnlyPermittedNetRaw) {
    EXPECT_EQ(Ask(channel_, kClose, 1).error, EBADF); // set-up is over once it answered
    auto status = ProcStatus(pid_);
    EXPECT_EQ(status["CapPrm"], kNetRawOnly);
    EXPECT_EQ(status["CapEff"], kNone);
    EXPECT_EQ(status["CapInh"], kNone);
    EXPECT_EQ(status["CapAmb"], kNone);
    EXPECT_EQ(status["CapBnd"], kNetRawOnly);
    EXPECT_EQ(status["NoNewPrivs"], "1");
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_), (std::vector<std::string>{"0", "1", "2", "3"}));
    std::ifstream environ("/proc/" + std::to_string(pid_) + "/environ");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(environ), {}), "");
}

TEST_F(HelperDirect, EndsWhenThePairCloses) {
    const int data = OpenThrough(channel_, 1);
    EXPECT_GE(data, 0);
    ::close(channel_);
    channel_ = -1;
    int status = 0;
    ASSERT_TRUE(WaitForExit(pid_, status, 3000)) << "helper still running";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(data);
}

void SendDescriptor(int over, int fd) {
    const char byte = 0;
    helper_requests::SendWithDescriptors(over, &byte, 1, {fd});
}

// The descriptor received, or -1.
int ReceiveDescriptor(int over) {
    char byte = 0;
    std::vector<int> fds;
    if (helper_requests::ReceiveWithDescriptors(over, &byte, 1, fds) != 1 || fds.size() != 1) {
        for (const int fd : fds)
            ::close(fd);
        return -1;
    }
    return fds[0];
}

// A child of the test starts the helper on a pair of its own making, as the program does, and
// hands the test its end of the pair and the helper's pid; `exitAtOnce`: the child then ends
// without waiting for the helper to set up.
struct StartedByChild {
    pid_t starter = -1, helper = -1;
    int channel = -1;
};

StartedByChild StartThroughChild(bool exitAtOnce) {
    StartedByChild started;
    int carrier[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, carrier) != 0)
        return started;
    started.starter = ::fork();
    if (started.starter == 0) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            ::_exit(1);
        const pid_t helper = SpawnWithChannel(SONDREL_HELPER_PATH, pair[1]);
        SendDescriptor(carrier[1], pair[0]);
        (void)!::write(carrier[1], &helper, sizeof helper);
        if (exitAtOnce)
            ::_exit(0);
        for (;;)
            ::pause();
    }
    ::close(carrier[1]);
    started.channel = ReceiveDescriptor(carrier[0]);
    if (::read(carrier[0], &started.helper, sizeof started.helper) != ssize_t(sizeof(pid_t)))
        started.helper = -1;
    ::close(carrier[0]);
    return started;
}

TEST(HelperLab, EndsWhenItsParentIsKilledEvenWithThePairStillOpen) {
    SONDREL_REQUIRE_LAB();
    // Orphans come to this process, so the helper's end can be observed.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    const StartedByChild started = StartThroughChild(false);
    ASSERT_GT(started.helper, 0);
    ASSERT_GE(started.channel, 0);
    EXPECT_EQ(Ask(started.channel, kClose, 1).error, EBADF); // running and set up

    ::kill(started.starter, SIGKILL);
    ::waitpid(started.starter, nullptr, 0);
    int status = 0;
    const bool ended = WaitForExit(started.helper, status, 3000);
    if (!ended)
        ::kill(started.helper, SIGKILL), ::waitpid(started.helper, nullptr, 0);
    ::close(started.channel); // held open until now: the end came from the parent's death alone
    ASSERT_TRUE(ended) << "helper outlived its parent";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A starter that is gone before the helper has set up hands it to a subreaper (here the
// test), whose identifier it must not serve: it ends without answering.
TEST(HelperLab, EndsWhenItsStarterIsAlreadyGone) {
    SONDREL_REQUIRE_LAB();
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    for (int round = 0; round < 5; ++round) {
        const StartedByChild started = StartThroughChild(true);
        ASSERT_GT(started.helper, 0);
        ASSERT_GE(started.channel, 0);
        ::waitpid(started.starter, nullptr, 0);
        int status = 0;
        const bool ended = WaitForExit(started.helper, status, 3000);
        if (!ended)
            ::kill(started.helper, SIGKILL), ::waitpid(started.helper, nullptr, 0);
        ASSERT_TRUE(ended) << "the helper serves the subreaper";
        // Refused at its checks, or ended by its parent's death signal: never served.
        EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 2) ||
                    (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            << status;
        ::close(started.channel);
    }
}

// A pair that the parent did not make (here: made by another process and handed over) is
// not the parent's channel: refused.
TEST(HelperLab, RefusesAPairItsParentDidNotMake) {
    SONDREL_REQUIRE_LAB();
    int carrier[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, carrier), 0);
    const pid_t maker = ::fork();
    ASSERT_GE(maker, 0);
    if (maker == 0) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            ::_exit(1);
        SendDescriptor(carrier[1], pair[1]);
        char done;
        (void)!::read(carrier[1], &done, 1); // keeps its end open until the test is done
        ::_exit(0);
    }
    const int theirs = ReceiveDescriptor(carrier[0]);
    ASSERT_GE(theirs, 0);
    const pid_t pid = SpawnWithChannel(SONDREL_HELPER_PATH, theirs);
    ::close(theirs);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForExit(pid, status, 3000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    (void)!::write(carrier[0], "x", 1);
    ::close(carrier[0]);
    ::close(carrier[1]);
    ::waitpid(maker, nullptr, 0);
}

TEST(HelperLab, RefusesToRunWithoutItsSocketPair) {
    SONDREL_REQUIRE_LAB();
    const int notAPair = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(notAPair, 0);
    const pid_t pid = SpawnWithChannel(SONDREL_HELPER_PATH, notAPair);
    ::close(notAPair);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForExit(pid, status, 3000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

TEST(HelperLab, ForkedChildNeitherUsesNorEndsItsParentsHelper) {
    SONDREL_REQUIRE_LAB();
    RawSocketHelperClient client;
    client.SetHelperPath(SONDREL_HELPER_PATH);
    uint32_t number = 0;
    const int first = client.Open(AF_INET, 64, number);
    ASSERT_GE(first, 0) << std::strerror(errno);
    client.Close(number);
    const pid_t helper = client.HelperPid();
    ASSERT_GT(helper, 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its own helper serves it; stopping that one leaves the parent's alone.
        uint32_t childNumber = 0;
        const int fd = client.Open(AF_INET, 64, childNumber);
        const bool own = client.HelperPid() > 0 && client.HelperPid() != helper;
        client.Stop();
        ::_exit(fd >= 0 && own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const int again = client.Open(AF_INET, 64, number);
    EXPECT_GE(again, 0) << std::strerror(errno);
    EXPECT_EQ(again, first) << "a new pair for a lane the helper has";
    client.Close(number);
    EXPECT_EQ(client.HelperPid(), helper) << "the parent's helper was replaced";
}

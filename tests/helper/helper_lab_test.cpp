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

TEST_F(HelperDirect, SendsOurEchoRequestAndPassesBackWhatConcernsItWhole) {
    const int data = OpenThrough(channel_, 7, 33);
    ASSERT_GE(data, 0);
    const uint16_t identifier = uint16_t(::getpid() & 0xFFFF);
    const auto request = lab::EchoRequest(identifier, 4242, 52);
    EXPECT_EQ(Ask(channel_, kSend, 7, 0, htonl(INADDR_LOOPBACK), request).error, 0);
    // Loopback shows the request itself, then the kernel's reply: both whole, IPv4 header
    // included, with the TTL the socket was opened with on the request.
    std::vector<uint8_t> seen[2];
    for (auto& d : seen) {
        pollfd p{data, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 2000), 1);
        d.resize(2048);
        const ssize_t n = ::recv(data, d.data(), d.size(), 0);
        ASSERT_GT(n, 0);
        d.resize(size_t(n));
    }
    EXPECT_EQ(seen[0].size(), 72u);
    EXPECT_EQ(seen[0][0], 0x45);
    EXPECT_EQ(seen[0][8], 33);
    EXPECT_EQ(std::vector<uint8_t>(seen[0].begin() + 20, seen[0].end()), request);
    EXPECT_EQ(seen[1].size(), 72u);
    EXPECT_EQ(seen[1][20], 0); // the reply
    ::close(data);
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

    // A new socket on the lane, its TTL and an echo in one call: three answers in order, and
    // the datagrams of the new socket (with the new TTL) on the same descriptor.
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
    EXPECT_EQ(seen[8], 41) << "the TTL of the lane's new socket";
    EXPECT_EQ(std::vector<uint8_t>(seen + 20, seen + 72), echo);

    // The program closing its end drops the lane and its socket.
    ::close(data);
    for (int i = 0; i < 100 && DescriptorsWhenIdle(channel_, pid_) != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_), before);
    EXPECT_EQ(Ask(channel_, kOpen, 4).error, EBADF);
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

TEST(HelperLab, EndsWhenItsParentIsKilledEvenWithThePairStillOpen) {
    SONDREL_REQUIRE_LAB();
    // Orphans come to this process, so the helper's end can be observed.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    int pair[2], report[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        const pid_t helper = SpawnWithChannel(SONDREL_HELPER_PATH, pair[1]);
        const ssize_t ignored = ::write(report[1], &helper, sizeof helper);
        (void)ignored;
        for (;;)
            ::pause();
    }
    ::close(pair[1]);
    ::close(report[1]);
    pid_t helper = -1;
    ASSERT_EQ(::read(report[0], &helper, sizeof helper), ssize_t(sizeof helper));
    ::close(report[0]);
    ASSERT_GT(helper, 0);
    EXPECT_EQ(Ask(pair[0], kClose, 1).error, EBADF); // running and set up

    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    int status = 0;
    const bool ended = WaitForExit(helper, status, 3000);
    if (!ended)
        ::kill(helper, SIGKILL), ::waitpid(helper, nullptr, 0);
    ::close(pair[0]); // held open until now: the end came from the parent's death alone
    ASSERT_TRUE(ended) << "helper outlived its parent";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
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
    const int first = client.Open(64, number);
    ASSERT_GE(first, 0) << std::strerror(errno);
    client.Close(number);
    const pid_t helper = client.HelperPid();
    ASSERT_GT(helper, 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its own helper serves it; stopping that one leaves the parent's alone.
        uint32_t childNumber = 0;
        const int fd = client.Open(64, childNumber);
        const bool own = client.HelperPid() > 0 && client.HelperPid() != helper;
        client.Stop();
        ::_exit(fd >= 0 && own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const int again = client.Open(64, number);
    EXPECT_GE(again, 0) << std::strerror(errno);
    EXPECT_EQ(again, first) << "a new pair for a lane the helper has";
    client.Close(number);
    EXPECT_EQ(client.HelperPid(), helper) << "the parent's helper was replaced";
}

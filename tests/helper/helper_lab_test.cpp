// sondrel-icmp-helper and the way the engine uses it, inside the lab: what the helper opens
// and refuses, how it survives bad requests, when it ends, and an unprivileged process pinging
// through it with no capability of its own.
#include <gtest/gtest.h>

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

#include "Lab.h"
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

// Starts `program` with `channel` as its descriptor 3, the way the engine starts the helper.
pid_t SpawnWithChannel(const std::string& program, int channel) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel, kHelperChannelFd);
    char name[] = "sondrel-icmp-helper";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

struct Reply {
    int error = -1;
    int fd = -1; // the descriptor that came along, if any (owned by the caller)
    int extraFds = 0;
};

// Sends raw bytes as one request (with descriptors attached, if any) and reads one answer.
Reply Exchange(int channel, const void* bytes, size_t length, const std::vector<int>& attach = {}) {
    iovec iov{const_cast<void*>(bytes), length};
    msghdr message{};
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * attach.size()));
    if (!attach.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * attach.size());
        std::memcpy(CMSG_DATA(c), attach.data(), sizeof(int) * attach.size());
    }
    Reply reply;
    if (::sendmsg(channel, &message, MSG_NOSIGNAL) != ssize_t(length))
        return reply;
    pollfd p{channel, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1)
        return reply;

    Answer answer{};
    iovec in{&answer, sizeof answer};
    alignas(cmsghdr) char inControl[CMSG_SPACE(sizeof(int) * 4)];
    msghdr received{};
    received.msg_iov = &in;
    received.msg_iovlen = 1;
    received.msg_control = inControl;
    received.msg_controllen = sizeof inControl;
    if (::recvmsg(channel, &received, MSG_CMSG_CLOEXEC) != ssize_t(sizeof answer))
        return reply;
    for (cmsghdr* c = CMSG_FIRSTHDR(&received); c; c = CMSG_NXTHDR(&received, c)) {
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (reply.fd < 0) {
                reply.fd = fd;
            } else {
                ++reply.extraFds;
                ::close(fd);
            }
        }
    }
    EXPECT_EQ(answer.magic, kAnswerMagic);
    reply.error = answer.error;
    return reply;
}

Reply Ask(int channel, int32_t protocol) {
    const Request request{kRequestMagic, protocol};
    return Exchange(channel, &request, sizeof request);
}

int SocketOption(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, SOL_SOCKET, option, &value, &length);
    return value;
}

// The helper closes its copy of a socket just after answering; the answer to a refused request
// (which opens nothing) shows that it is done with the one before.
std::vector<std::string> DescriptorsWhenIdle(int channel, pid_t pid) {
    EXPECT_EQ(Ask(channel, IPPROTO_TCP).error, EPERM);
    return OpenDescriptors(pid);
}

void ExpectRawIcmpSocket(const Reply& reply) {
    ASSERT_EQ(reply.error, 0) << std::strerror(reply.error);
    ASSERT_GE(reply.fd, 0);
    EXPECT_EQ(reply.extraFds, 0);
    EXPECT_EQ(SocketOption(reply.fd, SO_DOMAIN), AF_INET);
    EXPECT_EQ(SocketOption(reply.fd, SO_TYPE), SOCK_RAW);
    EXPECT_EQ(SocketOption(reply.fd, SO_PROTOCOL), IPPROTO_ICMP);
    ::close(reply.fd);
}

// The built helper started by the test (as root) on a socket pair.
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
        const int fd = OpenRawSocket(protocol);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(SocketOption(fd, SO_PROTOCOL), protocol);
        ::close(fd);
    }
    EXPECT_EQ(RawSocketHelperClient::Instance().HelperPid(), 0) << "no helper was needed";
}

TEST_F(HelperDirect, OpensIcmpAndRefusesEveryOtherProtocol) {
    ExpectRawIcmpSocket(Ask(channel_, IPPROTO_ICMP));
    for (const int32_t protocol : std::initializer_list<int32_t>{
             0, IPPROTO_TCP, IPPROTO_UDP, IPPROTO_ICMPV6, 255, 256 + IPPROTO_ICMP, -1}) {
        const Reply reply = Ask(channel_, protocol);
        EXPECT_EQ(reply.error, EPERM) << "protocol " << protocol;
        EXPECT_LT(reply.fd, 0) << "protocol " << protocol;
        if (reply.fd >= 0)
            ::close(reply.fd);
    }
    ExpectRawIcmpSocket(Ask(channel_, IPPROTO_ICMP));
}

TEST_F(HelperDirect, MalformedRequestsLeaveItServingTheNext) {
    ExpectRawIcmpSocket(Ask(channel_, IPPROTO_ICMP));
    const std::vector<std::string> baseline = DescriptorsWhenIdle(channel_, pid_);

    const Request good{kRequestMagic, IPPROTO_ICMP};
    const Request badMagic{0x12345678, IPPROTO_ICMP};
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
        {"4096 bytes", oversized.data(), oversized.size()},
        {"request followed by a byte", longer.data(), longer.size()},
    };
    for (const Case& c : cases) {
        const Reply reply = Exchange(channel_, c.bytes, c.length);
        EXPECT_EQ(reply.error, EINVAL) << c.name;
        EXPECT_LT(reply.fd, 0) << c.name;
        ExpectRawIcmpSocket(Ask(channel_, IPPROTO_ICMP));
    }

    // Descriptors pushed at the helper are closed unread: with one attached the request is
    // served; with more than it takes the request is refused. Either way the pipe's write end
    // is gone from the helper afterwards, so the read end sees the end of the stream.
    for (const int attached : {1, 40}) {
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
        const std::vector<int> attach(size_t(attached), pipeFds[1]);
        const Reply reply = Exchange(channel_, &good, sizeof good, attach);
        if (attached == 1) {
            ExpectRawIcmpSocket(reply);
        } else {
            EXPECT_EQ(reply.error, EINVAL);
            EXPECT_LT(reply.fd, 0);
        }
        ::close(pipeFds[1]);
        char byte;
        EXPECT_EQ(::read(pipeFds[0], &byte, 1), 0) << attached << " descriptors kept open";
        ::close(pipeFds[0]);
        ExpectRawIcmpSocket(Ask(channel_, IPPROTO_ICMP));
    }
    EXPECT_EQ(DescriptorsWhenIdle(channel_, pid_), baseline);
}

TEST_F(HelperDirect, StartedByRootKeepsOnlyPermittedNetRaw) {
    ExpectRawIcmpSocket(Ask(channel_, IPPROTO_ICMP)); // set-up is over once it answered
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
    ExpectRawIcmpSocket(Ask(channel_, IPPROTO_ICMP));
    ::close(channel_);
    channel_ = -1;
    int status = 0;
    ASSERT_TRUE(WaitForExit(pid_, status, 3000)) << "helper still running";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
    ExpectRawIcmpSocket(Ask(pair[0], IPPROTO_ICMP)); // running and set up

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
    const int first = client.OpenIcmpSocket();
    ASSERT_GE(first, 0) << std::strerror(errno);
    ::close(first);
    const pid_t helper = client.HelperPid();
    ASSERT_GT(helper, 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its own helper serves it; stopping that one leaves the parent's alone.
        const int fd = client.OpenIcmpSocket();
        const bool own = client.HelperPid() > 0 && client.HelperPid() != helper;
        client.Stop();
        ::_exit(fd >= 0 && own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const int again = client.OpenIcmpSocket();
    EXPECT_GE(again, 0) << std::strerror(errno);
    if (again >= 0)
        ::close(again);
    EXPECT_EQ(client.HelperPid(), helper) << "the parent's helper was replaced";
}

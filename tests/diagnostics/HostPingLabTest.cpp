// The host ping in the lab: real echoes to the scripted peer and to loopback, names from the
// lab's hosts file. Every host ping waits a second after each echo, so each case takes
// about four seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "HostPingStatistics.h"
#include "LabDnsServer.h"
#include "PingLab.h"

namespace {

const std::regex kTime("time=(<1|[0-9]+)ms");

// A reply line with its time replaced by "?", so that lines can be compared whole.
std::string Masked(const std::string& line) {
    return std::regex_replace(line, kTime, "time=?ms");
}

// Round trips of the timely reply lines, "<1" read as 0.
std::vector<int> ReplyTimes(const std::vector<std::string>& lines) {
    std::vector<int> times;
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, kTime))
            times.push_back(m[1] == "<1" ? 0 : std::stoi(m[1].str()));
    }
    return times;
}

std::string MinMaxAverage(const std::vector<int>& t) {
    if (t.empty())
        return "       Minimum = N/A, Maximum = N/A, Average = N/A";
    int lo = t[0], hi = t[0], sum = 0;
    for (int v : t)
        lo = std::min(lo, v), hi = std::max(hi, v), sum += v;
    return "       Minimum = " + std::to_string(lo) + "ms, Maximum = " + std::to_string(hi) +
           "ms, Average = " + std::to_string(sum / int(t.size())) + "ms";
}

std::vector<std::string> Expected(const std::string& header, std::vector<std::string> replies,
                                  const std::string& address, const std::string& packets,
                                  const std::string& times) {
    std::vector<std::string> lines{"", header, ""};
    lines.insert(lines.end(), replies.begin(), replies.end());
    lines.insert(lines.end(), {"", "Ping statistics for: " + address, packets,
                               "Approximate round trip times in milli-seconds:", times});
    return lines;
}

std::vector<std::string> MaskedAll(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(Masked(l));
    return out;
}

struct AnswerCase {
    const char* name;
    std::string typed, written, address;
    std::vector<LabPeerScript> perEcho;
    bool sound;
    std::string header;
    std::vector<std::string> replies; // masked
    std::string packets;
    size_t sounds;
};

const std::string kReply22 = "  Reply from 198.51.100.22: bytes=32 time=?ms TTL=64";
const std::string kTimedOut = "  Request timed out.";

const AnswerCase kAnswerCases[] = {
    {"FourAnswersNameHeader",
     "  gamma.lab  ",
     "gamma.lab",
     "198.51.100.22",
     {{LabPeerAction::Echo()},
      {LabPeerAction::Echo()},
      {LabPeerAction::Echo()},
      {LabPeerAction::Echo()}},
     true,
     "Pinging gamma.lab [198.51.100.22] with 32 bytes of data:",
     {kReply22, kReply22, kReply22, kReply22},
     "       Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),",
     4},
    // A report that comes in time is written like a reply: the host ping does not look
    // at what kind of answer it is.
    {"ThreeAnswersOneOfThemAReportReverseNameHeader",
     "alias.lab",
     "alias.lab",
     "198.51.100.21",
     {{LabPeerAction::Echo()},
      {LabPeerAction::Unreachable(1, "203.0.113.200")},
      {LabPeerAction::Echo(0, 50)},
      {}},
     false,
     "Pinging alpha.lab [198.51.100.21] with 32 bytes of data:",
     {"  Reply from 198.51.100.21: bytes=32 time=?ms TTL=64",
      "  Reply from 198.51.100.21: bytes=60 time=?ms TTL=64",
      "  Reply from 198.51.100.21: bytes=32 time=?ms TTL=50", kTimedOut},
     "       Packets: Sent = 4, Received = 3, Lost = 1 (25% loss),",
     0},
    {"OneAnswerAndALateOneDottedQuadHeader",
     "198.51.100.23",
     "198.51.100.23",
     "198.51.100.23",
     {{LabPeerAction::Echo()}, {LabPeerAction::LateEcho(600)}, {}, {}},
     true,
     "Pinging 198.51.100.23 with 32 bytes of data:",
     {"  Reply from 198.51.100.23: bytes=32 time=?ms TTL=64", kTimedOut, kTimedOut, kTimedOut},
     "       Packets: Sent = 4, Received = 1, Lost = 3 (75% loss),",
     1},
    {"NoAnswerAddressWithReverseName",
     "198.51.100.21",
     "198.51.100.21",
     "198.51.100.21",
     {{}, {}, {}, {}},
     true,
     "Pinging alpha.lab [198.51.100.21] with 32 bytes of data:",
     {kTimedOut, kTimedOut, kTimedOut, kTimedOut},
     "       Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),",
     0},
};

class HostPingAnswers : public PingLab, public testing::WithParamInterface<AnswerCase> {};

TEST_P(HostPingAnswers, HeaderRepliesAndStatistics) {
    const AnswerCase& c = GetParam();
    for (const auto& script : c.perEcho)
        peer_->ScriptNext(c.address, script);
    host_.state.ping.soundEffects = c.sound;
    const uint16_t first = NextEchoSequence();
    Run(c.typed);

    EXPECT_EQ(host_.address, c.written) << "blanks around the host are written back";
    const bool wroteBack = std::find(host_.calls.begin(), host_.calls.end(),
                                     "SetAddressText(" + c.written + ")") != host_.calls.end();
    EXPECT_EQ(wroteBack, c.typed != c.written);
    EXPECT_EQ(MaskedAll(host_.lines), Expected(c.header, c.replies, c.address, c.packets,
                                               MinMaxAverage(ReplyTimes(host_.lines))));
    EXPECT_EQ(host_.sounds, std::vector<SoundMode>(c.sounds, SoundMode::Replace));
    EXPECT_EQ(Pinged(), std::vector<std::string>(4, c.address));
    // One client for all four echoes: a client given up on would skip a number.
    EXPECT_EQ(Sequences(), (std::vector<uint16_t>{first, uint16_t(first + 1), uint16_t(first + 2),
                                                  uint16_t(first + 3)}));
    EXPECT_EQ(NextEchoSequence(), uint16_t(first + 4)) << "the next command goes on from here";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostPingAnswers, testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

using HostPingTiming = PingLab;

TEST_F(HostPingTiming, RoundTripsOfTenTwentyAndThirtyOneMsAndATimeout) {
    SetHostPingTimeout(500);
    const int delays[] = {10, 20, 31};
    for (int d : delays)
        peer_->ScriptNext("198.51.100.30", {LabPeerAction::Echo(d)});
    peer_->ScriptNext("198.51.100.30", {});
    Run("198.51.100.30");

    const std::vector<int> times = ReplyTimes(host_.lines);
    ASSERT_EQ(times.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(times[i], delays[i]);
        EXPECT_LT(times[i], delays[i] + 100);
    }
    const std::string reply = "  Reply from 198.51.100.30: bytes=32 time=?ms TTL=64";
    EXPECT_EQ(
        MaskedAll(host_.lines),
        Expected("Pinging 198.51.100.30 with 32 bytes of data:", {reply, reply, reply, kTimedOut},
                 "198.51.100.30", "       Packets: Sent = 4, Received = 3, Lost = 1 (25% loss),",
                 MinMaxAverage(times)));
}

uint32_t RealTicks() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

TEST_F(HostPingTiming, AnswersWithinOneTickShowLessThanOneAndEscDoesNotShortenIt) {
    // The tick counter moves only when events are dispatched, so an echo that loopback
    // answers before the first wait slice is over takes no tick at all; the one-second
    // waits, which dispatch, still last a second.
    static std::atomic<uint32_t> ticks;
    ticks = RealTicks();
    SetTickCountSource([] { return ticks.load(); });
    host_.onProcess = [this] {
        ticks = RealTicks();
        host_.RequestAbort(); // Esc, over and over
    };
    Run("127.0.0.1");

    // The kernel's reply with the lab's default TTL, not our own request looped back (128).
    const std::string reply = "  Reply from 127.0.0.1: bytes=32 time=<1ms TTL=64";
    EXPECT_EQ(host_.lines, Expected("Pinging localhost [127.0.0.1] with 32 bytes of data:",
                                    {reply, reply, reply, reply}, "127.0.0.1",
                                    "       Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),",
                                    "       Minimum = 0ms, Maximum = 0ms, Average = 0ms"));
    ASSERT_EQ(host_.lineTimes.size(), 12u);
    for (size_t i = 4; i < 7; ++i)
        EXPECT_GE(host_.lineTimes[i] - host_.lineTimes[i - 1], 990) << "one second per echo";
}

TEST_F(HostPingTiming, TimeoutZeroHasNothingInTime) {
    // A timeout of 0 is one poll: the kernel's reply on lo may be queued by then, and is late
    // then; nothing is in time, nothing sounds.
    SetHostPingTimeout(0);
    host_.state.ping.soundEffects = true;
    Run("127.0.0.1");
    const std::string late = "  Reply from 127.0.0.1: Destination net unreachable.";
    const std::string lost = "  Request timed out.";
    ASSERT_EQ(host_.lines.size(), 12u);
    int replies = 0;
    for (size_t i = 3; i < 7; ++i) {
        EXPECT_TRUE(host_.lines[i] == late || host_.lines[i] == lost) << host_.lines[i];
        replies += host_.lines[i] == late;
    }
    EXPECT_EQ(host_.lines[9], "       Packets: Sent = 4, Received = " + std::to_string(replies) +
                                  ", Lost = " + std::to_string(4 - replies) + " (" +
                                  std::to_string(PacketLossPercent(replies, 4)) + "% loss),");
    EXPECT_TRUE(host_.sounds.empty());
}

TEST_F(HostPingTiming, UnknownHostsAreReportedWithoutAnyPing) {
    host_.localAddress = "127.0.0.1"; // started offline: the status text is the same
    const struct {
        std::string typed, line;
    } cases[] = {{"nowhere.lab", " Unknown host nowhere.lab"},
                 {"255.255.255.255", " Unknown host 255.255.255.255"},
                 {"nowhere.lab...5", " Unknown host nowhere.lab"},
                 {"  ", " Unknown host "}};
    for (const auto& c : cases) {
        host_.lines.clear();
        Run(c.typed);
        EXPECT_EQ(host_.lines, (std::vector<std::string>{"", c.line})) << c.typed;
    }
    EXPECT_FALSE(host_.pingEnabled) << "the last input was blanks only, written back empty";
    EXPECT_TRUE(host_.errorBoxes.empty());
    EXPECT_TRUE(Pinged().empty());
}

// Another program on the same machine: pings `destination` with its own identifier (its
// process id) and the sequence numbers first..first+3, over and over, until killed. Runs in a
// forked child, so it uses nothing but system calls.
[[noreturn]] void PingAsAnotherProgram(in_addr_t destination, uint16_t first) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    const uint16_t identifier = uint16_t(::getpid() & 0xFFFF);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    for (uint16_t i = 0;; i = uint16_t((i + 1) % 4)) {
        const uint16_t sequence = uint16_t(first + i);
        uint8_t request[40] = {8,
                               0,
                               0,
                               0,
                               uint8_t(identifier),
                               uint8_t(identifier >> 8),
                               uint8_t(sequence),
                               uint8_t(sequence >> 8)};
        uint32_t sum = 0;
        for (size_t at = 0; at < sizeof request; at += 2)
            sum += uint32_t(request[at] << 8 | request[at + 1]);
        sum = (sum >> 16) + (sum & 0xFFFF);
        sum = ~((sum >> 16) + (sum & 0xFFFF));
        request[2] = uint8_t(sum >> 8), request[3] = uint8_t(sum);
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

using HostPingOthers = PingLab;

TEST_F(HostPingOthers, AnotherProgramsAnswersWithOurSequenceNumbersAreNotTaken) {
    // The other program's target answers at once, ours never: every answer on the wire
    // carries one of our sequence numbers, none our identifier.
    peer_->Echo("198.51.100.25");
    peer_->Silent("198.51.100.24");
    const uint16_t first = NextEchoSequence();
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0)
        PingAsAnotherProgram(inet_addr("198.51.100.25"), first);
    ASSERT_TRUE(peer_->WaitForEchoRequestsTo("198.51.100.25", 8, 2000));
    Run("198.51.100.24");
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);

    EXPECT_EQ(host_.lines, Expected("Pinging 198.51.100.24 with 32 bytes of data:",
                                    {kTimedOut, kTimedOut, kTimedOut, kTimedOut}, "198.51.100.24",
                                    "       Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),",
                                    "       Minimum = N/A, Maximum = N/A, Average = N/A"));
    // The other program's pings went on during ours, with our sequence numbers.
    size_t same = 0;
    for (const LabPacket& p : peer_->EchoRequestsTo("198.51.100.25")) {
        EXPECT_NE(p.IdentifierLowByteFirst(), uint16_t(::getpid() & 0xFFFF));
        same += uint16_t(p.SequenceLowByteFirst() - first) < 4;
    }
    EXPECT_GT(same, 100u);
    std::vector<uint16_t> ours;
    for (const LabPacket& p : peer_->EchoRequestsTo("198.51.100.24"))
        ours.push_back(p.SequenceLowByteFirst());
    EXPECT_EQ(ours, (std::vector<uint16_t>{first, uint16_t(first + 1), uint16_t(first + 2),
                                           uint16_t(first + 3)}));
}

using SlowNameServer = PingLab;

TEST_F(SlowNameServer, HostPingOfANameKeepsDispatchingWhileTheNamesAreLookedUp) {
    // The forward lookup and the header's reverse lookup each wait 3 s for their answer; a
    // lookup that blocked would hold events back for that long.
    LabDnsServer dns(std::chrono::seconds(3));
    dns.Add("slow.lab", "198.51.100.23");
    peer_->Echo("198.51.100.23");
    Run("slow.lab");
    const std::string reply = "  Reply from 198.51.100.23: bytes=32 time=?ms TTL=64";
    EXPECT_EQ(MaskedAll(host_.lines),
              MaskedAll(Expected("Pinging slow.lab [198.51.100.23] with 32 bytes of data:",
                                 {reply, reply, reply, reply}, "198.51.100.23",
                                 "       Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),",
                                 MinMaxAverage(ReplyTimes(host_.lines)))));
    EXPECT_EQ(dns.Queries(), 3) << "one lookup asks for both families at once, then the PTR";
    EXPECT_LT(host_.longestProcessGapMs, 1000);
}

TEST_F(SlowNameServer, ANameWithOnlyAnIPv6AddressInTheHostsFileIsPingedWhenNoServerAnswers) {
    // Names missing from the hosts file go to a name server that never answers: an IPv4
    // lookup of its own fails as "try again", which must not hide the file's IPv6 address.
    lab::WriteHosts(std::string(kPingLabHosts) + "2001:db8:100::2e\tsix.lab\n");
    lab::SetHostsLookup("files dns");
    struct FilesOnly {
        ~FilesOnly() { lab::SetHostsLookup("files"); }
    } restore;
    peer_->Echo("2001:db8:100::2e");
    Run("six.lab");
    const std::string reply = "  Reply from 2001:db8:100::2e: bytes=32 time=?ms TTL=64";
    EXPECT_EQ(MaskedAll(host_.lines),
              MaskedAll(Expected("Pinging six.lab [2001:db8:100::2e] with 32 bytes of data:",
                                 {reply, reply, reply, reply}, "2001:db8:100::2e",
                                 "       Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),",
                                 MinMaxAverage(ReplyTimes(host_.lines)))));
    EXPECT_EQ(peer_->EchoRequestsTo("2001:db8:100::2e").size(), 4u);
}

} // namespace

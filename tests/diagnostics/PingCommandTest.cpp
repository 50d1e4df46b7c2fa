// The Ping command's pieces that need no network: loss, the statistics block
// and the reply lines of both the host ping and the scan, fed with decoded answers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "CommandOptions.h"
#include "FakeCommandHost.h"
#include "HostPingStatistics.h"
#include "ReplyLines.h"

namespace {

// Loss is the unanswered share of the echoes with exact halves going to the even integer: 1 of 8
// answered is 87.5% lost, giving 88, while 3 of 8 is 62.5, giving 62; a reply count of -1 still
// gives 100, not 125.
TEST(PacketLossPercentTest, RoundsHalvesToTheEvenNeighbour) {
    const struct {
        int replies, echoes, loss;
    } cases[] = {{4, 4, 0},  {3, 4, 25}, {2, 4, 50}, {1, 4, 75}, {0, 4, 100}, {-1, 4, 100},
                 {1, 8, 88}, {3, 8, 62}, {5, 8, 38}, {7, 8, 12}, {1, 3, 67},  {2, 3, 33}};
    for (const auto& c : cases)
        EXPECT_EQ(PacketLossPercent(c.replies, c.echoes), c.loss) << c.replies << "/" << c.echoes;
}

// The reply lines fed with decoded answers: a host ping's to 198.51.100.10 with its
// counters, and a scan's listing.
class ReplyLinesTest : public testing::Test {
protected:
    // The ICMP message type follows the kind (0 for an echo, 3 for unreachable, 11 for anything
    // else), so each case passes only what it varies.
    static TReplyStatus Answer(uint32_t roundTrip, int32_t bytes = 72, TReplyKind kind = rkEcho,
                               uint8_t ttl = 64, const std::string& from = "198.51.100.10") {
        TReplyStatus r;
        r.ByteCount = bytes;
        r.RoundTripMs = roundTrip;
        r.ReplyKind = kind;
        r.ReplyTTL = ttl;
        r.FromAddress = from;
        r.MessageType = kind == rkEcho ? 0 : kind == rkUnreachable ? 3 : 11;
        return r;
    }
    void Reply(const TReplyStatus& r) {
        WriteHostReply(host_, options_, counters_, "198.51.100.10", timeout_, r);
    }
    // Listed answers are counted as the scan counts them.
    void Listed(const TReplyStatus& r, const std::string& address = "198.51.100.10") {
        // ListScanReply returns whether the answer was listed, and true adds one here as the
        // scan's own count does.
        listed_ += ListScanReply(host_, options_, address, timeout_, r);
    }

    FakeCommandHost host_;
    PingOptions options_;
    HostPingCounters counters_;
    int32_t timeout_ = 100;
    int listed_ = 0;
};

TEST_F(ReplyLinesTest, HostLinesAndCounters) {
    options_.soundEffects = true;
    // The byte count shown is ByteCount less 40 (72 gives 32, 100 gives 60, 20 gives -20), and a
    // timely answer names the pinged address, not FromAddress.
    Reply(Answer(0));
    Reply(Answer(31, 100, rkUnreachable, 255, "203.0.113.200")); // kind is not looked at
    Reply(Answer(0, 0, rkTimeOut));
    Reply(Answer(7, 20));
    EXPECT_EQ(host_.lines, (std::vector<std::string>{
                               "  Reply from 198.51.100.10: bytes=32 time=<1ms TTL=64",
                               "  Reply from 198.51.100.10: bytes=60 time=31ms TTL=255",
                               "  Request timed out.",
                               "  Reply from 198.51.100.10: bytes=-20 time=7ms TTL=64",
                           }));
    // The timeout is not counted, so three replies: minimum 0, maximum 31, total 0 + 31 + 7 = 38.
    EXPECT_EQ(counters_.replyCount, 3);
    EXPECT_EQ(counters_.minRoundTrip, 0);
    EXPECT_EQ(counters_.maxRoundTrip, 31);
    EXPECT_EQ(counters_.totalRoundTrip, 38);
    // Each reply line plays one Replace sound and the timeout plays none; the host ping dispatches
    // no events here.
    EXPECT_EQ(host_.sounds, std::vector<SoundMode>(3, SoundMode::Replace));
    EXPECT_EQ(host_.processCalls, 0);
}

TEST_F(ReplyLinesTest, HostLateAnswersSayUnreachableAndOnlyZeroTheMinimum) {
    options_.soundEffects = true;
    Reply(Answer(20));
    // A round trip equal to the timeout is already late, and a late line names FromAddress.
    Reply(Answer(100, 72, rkEcho, 64, "198.51.100.99")); // the timeout itself is late
    EXPECT_EQ(host_.lines.back(), "  Reply from 198.51.100.99: Destination net unreachable.");
    // With a negative timeout even a 0 ms answer is late.
    timeout_ = -1; // nothing is in time
    Reply(Answer(0));
    EXPECT_EQ(host_.lines.back(), "  Reply from 198.51.100.10: Destination net unreachable.");
    // Late answers still raise replyCount and pull the minimum to 0, but maximum and total keep
    // the one timely 20 ms.
    EXPECT_EQ(counters_.replyCount, 3);
    EXPECT_EQ(counters_.minRoundTrip, 0);
    EXPECT_EQ(counters_.maxRoundTrip, 20);
    EXPECT_EQ(counters_.totalRoundTrip, 20);
    EXPECT_EQ(host_.sounds.size(), 1u) << "late answers play nothing";
}

TEST_F(ReplyLinesTest, StatisticsOfTenTwentyThirtyOneAndATimeout) {
    timeout_ = 5000;
    for (uint32_t ms : {10u, 20u, 31u})
        Reply(Answer(ms));
    Reply(Answer(0, 0, rkTimeOut));
    // The average is the total over the replies, 61 / 3 = 20.33, shown as 20; one lost of four is
    // 25%.
    EXPECT_EQ(HostPingStatisticsLines("198.51.100.10", counters_),
              (std::vector<std::string>{
                  "Ping statistics for: 198.51.100.10",
                  "       Packets: Sent = 4, Received = 3, Lost = 1 (25% loss),",
                  "Approximate round trip times in milli-seconds:",
                  "       Minimum = 10ms, Maximum = 31ms, Average = 20ms",
              }));
    // With no replies, minimum, maximum and average read N/A, while Sent stays 4 and loss becomes
    // 100%.
    counters_.replyCount = 0;
    EXPECT_EQ(HostPingStatisticsLines("x", counters_).back(),
              "       Minimum = N/A, Maximum = N/A, Average = N/A");
    EXPECT_EQ(HostPingStatisticsLines("x", counters_)[1],
              "       Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),");
}

TEST_F(ReplyLinesTest, ScanListsOnlyTimelyEchoReplies) {
    options_.soundEffects = true;
    // Timeouts, unreachable and TTL-exceeded reports, a round trip equal to the timeout, a zero
    // byte count and any answer under a zero or negative timeout are each left out and play no
    // sound.
    Listed(Answer(0, 0, rkTimeOut));
    Listed(Answer(5, 100, rkUnreachable));
    Listed(Answer(5, 100, rkTTLExceeded));
    Listed(Answer(100)); // as long as the timeout
    Listed(Answer(5, 0));
    timeout_ = 0;
    Listed(Answer(0));
    timeout_ = -5;
    Listed(Answer(0));
    EXPECT_TRUE(host_.lines.empty());
    EXPECT_TRUE(host_.sounds.empty());
    EXPECT_EQ(listed_, 0);

    timeout_ = 100;
    // 99 ms under 100 is listed: the address padded to 15 columns, one NoStop sound and one event
    // dispatch.
    Listed(Answer(99));
    EXPECT_EQ(host_.lines, std::vector<std::string>{"198.51.100.10  "});
    EXPECT_EQ(listed_, 1);
    EXPECT_EQ(host_.sounds, std::vector<SoundMode>{SoundMode::NoStop});
    EXPECT_EQ(host_.processCalls, 1) << "events are dispatched after each listed line";
}

TEST_F(ReplyLinesTest, ScanShowsTimesWhenAsked) {
    options_.showReplyTimes = true;
    Listed(Answer(0));
    Listed(Answer(31));
    Listed(Answer(2), "10.0.0.1");
    EXPECT_EQ(host_.lines,
              (std::vector<std::string>{"198.51.100.10  \t<1 ms", "198.51.100.10  \t31 ms",
                                        "10.0.0.1       \t2 ms"}));
    EXPECT_TRUE(host_.sounds.empty()) << "sound effects are off";
}

// A window operation that fails mid-command still leaves the window usable.
class ThrowingBoxHost : public FakeCommandHost {
public:
    void ShowErrorBox(const std::string&, const std::string&) override {
        throw std::runtime_error("no box");
    }
};

// The non-numeric tail makes the command show an input error box, which throws here; the exception
// reaches the caller, yet busy depth, the read-only flag, the Ping button, the status text and the
// client's 5000 ms timeout are all back.
TEST(PingCommandFinalSteps, RunWhenSomethingEscapesTheCommand) {
    ThrowingBoxHost host;
    host.address = "198.51.100.10...x";
    EXPECT_THROW(PingBtnClick(host, host.state), std::runtime_error);
    EXPECT_EQ(host.busyDepth, 0);
    EXPECT_FALSE(host.readOnly);
    EXPECT_TRUE(host.pingEnabled);
    EXPECT_EQ(host.statusTexts, std::vector<std::string>{" Local IP address: 203.0.113.254"});
    EXPECT_EQ(host.Icmp().ReceiveTimeout, 5000);
}

} // namespace

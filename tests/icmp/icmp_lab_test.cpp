// The echo client against real packets inside the lab: loopback answered by the kernel,
// and the scripted peer behind the TUN device for everything a network can send back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "IdException.h"
#include "IdIcmpClient.h"
#include "IdIcmpException.h"
#include "Lab.h"
#include "LabPeer.h"
#include "RawSocketHelperClient.h"
#include "TickCount.h"

namespace {

// Every case runs on both paths to a raw socket: the process's own (root, as here), and the
// helper's, with the raw-socket right taken from the test's thread as a user lacks it.
enum class RawPath { Own, Helper };

class IcmpLab : public testing::TestWithParam<RawPath> {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        RawSocketHelperClient::Instance().SetHelperPath(SONDREL_HELPER_PATH); // stops it
        if (GetParam() == RawPath::Helper)
            noRawRight_.emplace();
        client_.OnReply = [this](TComponent* sender, const TReplyStatus& r) {
            EXPECT_EQ(sender, &client_);
            replies_.push_back(r);
        };
    }
    void TearDown() override {
        SetTickCountSource({});
        noRawRight_.reset();
    }

    // Opens a raw socket of the test's own, with the right for the moment.
    int OwnRawSocket(int flags) {
        const bool without = noRawRight_.has_value();
        noRawRight_.reset();
        const int fd = socket(AF_INET, SOCK_RAW | flags, IPPROTO_ICMP);
        if (without)
            noRawRight_.emplace();
        return fd;
    }

    std::optional<lab::WithoutRawSocketRight> noRawRight_;
    TIdIcmpClient client_;
    std::vector<TReplyStatus> replies_;
};

std::string Message(const std::exception& e) {
    return e.what();
}

class IcmpPeerLab : public IcmpLab {
protected:
    void SetUp() override {
        IcmpLab::SetUp();
        if (!IsSkipped() && !HasFailure())
            peer_ = std::make_unique<LabPeer>();
    }
    std::unique_ptr<LabPeer> peer_;
};

} // namespace

// A raw socket also sees our own request looping back through lo; it is never the answer:
// the reply is the kernel's, with its own TTL, for loopback and for the lab's own address.
TEST_P(IcmpPeerLab, OwnAddressesAreAnsweredByTheKernelsReplyNotOurRequest) {
    uint16_t sequence = 3489;
    for (const std::string& address : {std::string("127.0.0.1"), peer_->LocalAddress()}) {
        // A second raw socket watches what lo carries.
        const int watcher = OwnRawSocket(SOCK_NONBLOCK);
        ASSERT_GE(watcher, 0);
        client_.Host = address;
        client_.Ping();
        ASSERT_FALSE(replies_.empty());
        const TReplyStatus& r = client_.LastReply();
        EXPECT_EQ(r.ReplyKind, rkEcho) << address;
        EXPECT_EQ(r.MessageType, 0) << address;
        EXPECT_EQ(r.ByteCount, 72) << address;
        EXPECT_EQ(r.FromAddress, address);
        EXPECT_EQ(r.SequenceNumber, sequence) << address;
        EXPECT_EQ(client_.SequenceCounter(), sequence + 1) << address;

        std::optional<int> wireTtl; // of the kernel's reply to our request
        for (int tries = 0; tries < 100 && !wireTtl; ++tries) {
            uint8_t d[1024];
            const ssize_t n = recv(watcher, d, sizeof d, 0);
            if (n < 0) {
                usleep(10000);
                continue;
            }
            const int h = 4 * (d[0] & 0x0F);
            // The helper sends with an identifier of its own: the sequence tells ours.
            if (n >= h + 8 && d[h] == 0 && d[h + 6] == (sequence & 0xFF) &&
                d[h + 7] == (sequence >> 8))
                wireTtl = d[8];
        }
        close(watcher);
        ASSERT_TRUE(wireTtl.has_value()) << "the kernel answered " << address;
        EXPECT_EQ(r.ReplyTTL, *wireTtl) << address << ": the reply's TTL, not our request's";
        EXPECT_NE(r.ReplyTTL, client_.TTL()) << address;
        ++sequence;
    }
    // SetUp stopped any helper: one runs now only when this path needed it.
    EXPECT_EQ(RawSocketHelperClient::Instance().HelperPid() > 0, GetParam() == RawPath::Helper);
}

TEST_P(IcmpLab, ReceiveTimeoutZeroIsOnePoll) {
    client_.Host = "LocalHost";
    client_.ReceiveTimeout = 0;
    client_.Ping();
    // One poll, no wait: the kernel's reply may or may not be queued by then. Our own request,
    // which lo hands back before the poll, is never taken for it.
    const TReplyStatus& r = client_.LastReply();
    if (r.ReplyKind == rkEcho)
        EXPECT_EQ(r.MessageType, 0);
    else
        EXPECT_EQ(r.ReplyKind, rkTimeOut);
}

TEST_P(IcmpPeerLab, ReceiveTimeoutZeroWithNothingWaitingTimesOut) {
    peer_->Silent("198.51.100.2");
    client_.Host = "198.51.100.2";
    client_.ReceiveTimeout = 0;
    client_.Ping();
    EXPECT_EQ(client_.LastReply().ReplyKind, rkTimeOut);
}

TEST_P(IcmpPeerLab, SilentTargetGivesTheTimeoutAnswerAfterTheTimeout) {
    peer_->Silent("198.51.100.2");
    client_.Host = "198.51.100.2";
    client_.ReceiveTimeout = 300;
    client_.Ping();
    ASSERT_EQ(replies_.size(), 1u);
    const TReplyStatus& r = replies_[0];
    EXPECT_EQ(r.ReplyKind, rkTimeOut);
    EXPECT_EQ(r.ByteCount, 0);
    EXPECT_EQ(r.FromAddress, "0.0.0.0");
    EXPECT_EQ(r.MessageType, 0);
    EXPECT_EQ(r.ReplyTTL, 0);
    EXPECT_EQ(r.SequenceNumber, 3489);
    EXPECT_GE(r.RoundTripMs, 300u);
    EXPECT_LT(r.RoundTripMs, 1300u);
    EXPECT_EQ(client_.SequenceCounter(), 3490);
}

TEST_P(IcmpPeerLab, EchoReplyWithDelayAndTtl) {
    peer_->Echo("198.51.100.3", 40, 61);
    client_.Host = "198.51.100.3";
    client_.ReceiveTimeout = 2000;
    client_.Ping();
    const TReplyStatus& r = client_.LastReply();
    EXPECT_EQ(r.ReplyKind, rkEcho);
    EXPECT_EQ(r.MessageType, 0);
    EXPECT_EQ(r.ByteCount, 72);
    EXPECT_EQ(r.FromAddress, "198.51.100.3");
    EXPECT_EQ(r.ReplyTTL, 61);
    EXPECT_GE(r.RoundTripMs, 40u);
}

TEST_P(IcmpPeerLab, OtherAndLateSequencesAndUnrelatedTypesAreSkipped) {
    client_.Host = "198.51.100.4";
    client_.ReceiveTimeout = 300;
    // A timestamp reply quotes no request: it is not about this one, whatever its type.
    peer_->ScriptNext("198.51.100.4",
                      {LabPeerAction::OtherSequence(0), LabPeerAction::UnrelatedEcho(0),
                       LabPeerAction::TimestampReply(0), LabPeerAction::LateEcho(500)});
    client_.Ping();
    EXPECT_EQ(client_.LastReply().ReplyKind, rkTimeOut);
    EXPECT_EQ(client_.LastReply().SequenceNumber, 3489);

    // The late answer to 3489 arrives while 3490 waits, and is skipped.
    peer_->ScriptNext("198.51.100.4", {LabPeerAction::Echo(400)});
    client_.ReceiveTimeout = 2000;
    client_.Ping();
    EXPECT_EQ(client_.LastReply().ReplyKind, rkEcho);
    EXPECT_EQ(client_.LastReply().SequenceNumber, 3490);
    EXPECT_GE(client_.LastReply().RoundTripMs, 400u);
    EXPECT_EQ(replies_.size(), 2u);
}

TEST_P(IcmpPeerLab, RedirectRaisesWithoutReplyAndTheSequenceIsSentAgain) {
    client_.Host = "198.51.100.5";
    client_.ReceiveTimeout = 1000;
    peer_->ScriptNext("198.51.100.5", {LabPeerAction::Redirect("198.51.100.1", "198.51.100.9")});
    try {
        client_.Ping();
        FAIL() << "no exception";
    } catch (const EIdIcmpException& e) {
        EXPECT_EQ(Message(e), "Non-echo type response received");
    }
    EXPECT_TRUE(replies_.empty());
    EXPECT_EQ(client_.SequenceCounter(), 3489);

    peer_->Echo("198.51.100.5");
    client_.Ping();
    EXPECT_EQ(client_.LastReply().ReplyKind, rkEcho);
    const auto sent = peer_->EchoRequestsTo("198.51.100.5");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].SequenceLowByteFirst(), 3489);
    EXPECT_EQ(sent[1].SequenceLowByteFirst(), 3489);
}

TEST_P(IcmpPeerLab, TwentyEightBytesPassTheLengthTest) {
    // Linux hands raw sockets no ICMP datagram shorter than its 8-byte header, so 27 bytes
    // never arrive (the decoder's own test raises "Not enough bytes received" for them).
    client_.Host = "198.51.100.6";
    client_.ReceiveTimeout = 300;
    peer_->ScriptNext("198.51.100.6", {LabPeerAction::Truncated(27)});
    client_.Ping();
    EXPECT_EQ(client_.LastReply().ReplyKind, rkTimeOut);
    peer_->ScriptNext("198.51.100.6", {LabPeerAction::Truncated(28)});
    client_.ReceiveTimeout = 1000;
    client_.Ping();
    EXPECT_EQ(client_.LastReply().ReplyKind, rkEcho);
    EXPECT_EQ(client_.LastReply().ByteCount, 28);
}

TEST_P(IcmpPeerLab, ReportsNameTheQuotedRequest) {
    struct Case {
        LabPeerAction action;
        TReplyKind kind;
        uint8_t type;
        const char* from;
    };
    const Case cases[] = {
        {LabPeerAction::Unreachable(1, "203.0.113.7"), rkUnreachable, 3, "203.0.113.7"},
        {LabPeerAction::TimeExceeded("198.51.100.1"), rkTTLExceeded, 11, "198.51.100.1"},
    };
    client_.Host = "198.51.100.8";
    client_.ReceiveTimeout = 1000;
    for (const Case& c : cases) {
        peer_->ScriptNext("198.51.100.8", {c.action});
        const uint16_t sequence = client_.SequenceCounter();
        client_.Ping();
        const TReplyStatus& r = client_.LastReply();
        EXPECT_EQ(r.ReplyKind, c.kind);
        EXPECT_EQ(r.MessageType, c.type);
        EXPECT_EQ(r.FromAddress, c.from);
        EXPECT_EQ(r.SequenceNumber, sequence);
    }
}

TEST_P(IcmpPeerLab, RequestBytesSequencesAndPayloads) {
    peer_->Echo("198.51.100.10");
    client_.Host = "198.51.100.10";
    client_.ReceiveTimeout = 1000;
    const std::string forty(40, 'x');
    client_.Ping();
    client_.Ping("abc");
    client_.Ping(forty, 7);
    EXPECT_EQ(client_.SequenceCounter(), 8);
    const auto sent = peer_->EchoRequestsTo("198.51.100.10");
    ASSERT_EQ(sent.size(), 3u);
    const uint16_t sequences[] = {3489, 3490, 7};
    const std::string payloads[] = {std::string(32, 'E'), "abc" + std::string(29, 'E'),
                                    std::string(32, 'x')};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& p = sent[i];
        EXPECT_EQ(p.Icmp().size(), 52u);
        EXPECT_EQ(p.IcmpType(), 8);
        EXPECT_EQ(p.IcmpCode(), 0);
        EXPECT_TRUE(p.IcmpChecksumValid());
        // The process's identifier on its own sockets; the helper sends with its own, one
        // for all its requests and never the one a pid gives.
        if (GetParam() == RawPath::Own)
            EXPECT_EQ(p.IdentifierLowByteFirst(), uint16_t(getpid() & 0xFFFF));
        else
            EXPECT_NE(p.IdentifierLowByteFirst(), uint16_t(getpid() & 0xFFFF));
        EXPECT_EQ(p.IdentifierLowByteFirst(), sent[0].IdentifierLowByteFirst());
        EXPECT_EQ(p.SequenceLowByteFirst(), sequences[i]);
        EXPECT_EQ(p.Ttl(), 128);
        const auto data = p.EchoData(); // time stamp, 8 zeros, payload
        ASSERT_EQ(data.size(), 44u);
        EXPECT_EQ(std::vector<uint8_t>(data.begin() + 4, data.begin() + 12),
                  std::vector<uint8_t>(8, 0));
        EXPECT_EQ(std::string(data.begin() + 12, data.end()), payloads[i]);
    }
}

TEST_P(IcmpPeerLab, TtlIsAppliedToEverySocketOpenedLater) {
    peer_->Echo("198.51.100.11");
    client_.Host = "198.51.100.11";
    client_.ReceiveTimeout = 1000;
    client_.SetTTL(5);
    client_.Ping();
    client_.Ping(); // the same socket: it stays open between Pings
    const auto sent = peer_->EchoRequestsTo("198.51.100.11");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Ttl(), 5);
    EXPECT_EQ(sent[1].Ttl(), 5);
}

TEST_P(IcmpPeerLab, HostNamesAreResolvedAtEverySend) {
    lab::WriteHosts("127.0.0.1 localhost\n198.51.100.12 peer-one\n");
    peer_->Echo("198.51.100.12");
    peer_->Echo("198.51.100.13");
    client_.ReceiveTimeout = 1000;
    client_.Host = "peer-one";
    client_.Ping();
    EXPECT_EQ(client_.LastReply().FromAddress, "198.51.100.12");
    lab::WriteHosts("127.0.0.1 localhost\n198.51.100.13 peer-one\n");
    client_.Ping();
    EXPECT_EQ(client_.LastReply().FromAddress, "198.51.100.13");

    // Not dotted quads: they go to the resolver, which has no address for them.
    for (const char* name : {"1.2.3.4.5", "10.0.0.300"}) {
        client_.Host = name;
        EXPECT_THROW(client_.Ping(), EIdSocketError) << name;
    }
    EXPECT_EQ(peer_->EchoRequests().size(), 2u);
}

TEST_P(IcmpPeerLab, UnknownHostRaisesHostNotFound) {
    lab::WriteHosts("127.0.0.1 localhost\n");
    client_.Host = "no-such-host.invalid";
    try {
        client_.Ping();
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.LastError(), 11001);
        EXPECT_EQ(Message(e), "Socket Error # 11001\r\nHost not found.");
    }
    EXPECT_TRUE(replies_.empty());
}

TEST_P(IcmpPeerLab, RoundTripAcrossTheTickCountersWrap) {
    peer_->Echo("198.51.100.15", 300);
    client_.Host = "198.51.100.15";
    client_.ReceiveTimeout = 2000;
    const uint32_t offset = 0xFFFFFFFFu - GetTickCount() - 100; // wraps 100 ms in
    struct Shifted {
        uint32_t offset;
        uint32_t operator()() const {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u) + offset;
        }
    };
    SetTickCountSource(Shifted{offset});
    const uint32_t before = GetTickCount();
    client_.Ping();
    const uint32_t after = GetTickCount();
    ASSERT_GT(before, after) << "the counter wrapped during the exchange";
    EXPECT_EQ(client_.LastReply().ReplyKind, rkEcho);
    EXPECT_GE(client_.LastReply().RoundTripMs, 299u);
    EXPECT_LT(client_.LastReply().RoundTripMs, 1300u);
}

namespace {

std::string PathName(const testing::TestParamInfo<RawPath>& info) {
    return info.param == RawPath::Own ? "OwnSocket" : "ThroughHelper";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, IcmpLab, testing::Values(RawPath::Own, RawPath::Helper), PathName);
INSTANTIATE_TEST_SUITE_P(Paths, IcmpPeerLab, testing::Values(RawPath::Own, RawPath::Helper),
                         PathName);

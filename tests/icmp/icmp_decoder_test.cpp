#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

#include "DatagramShape.h"
#include "IcmpDecoder.h"
#include "IdIcmpException.h"

namespace {

// An IPv4 datagram as the raw socket hands it over: header of `words` 32-bit words,
// then `icmp` bytes.
std::vector<uint8_t> Datagram(int words, std::vector<uint8_t> icmp, uint8_t ttl = 57) {
    std::vector<uint8_t> d(size_t(4 * words), 0);
    d[0] = uint8_t(0x40 | words);
    d[8] = ttl;
    d[12] = 198, d[13] = 51, d[14] = 100, d[15] = 7;
    d.insert(d.end(), icmp.begin(), icmp.end());
    return d;
}

constexpr uint16_t kOurs = 0x1234;

std::vector<uint8_t> EchoHeader(uint8_t type, uint16_t seq, uint16_t id = kOurs) {
    return {type,
            0,
            0,
            0,
            uint8_t(id & 0xFF),
            uint8_t(id >> 8),
            uint8_t(seq & 0xFF),
            uint8_t(seq >> 8)};
}

// A report of `type` quoting a request of `seq` whose own IP header has `quotedWords`.
std::vector<uint8_t> Report(uint8_t type, int quotedWords, uint16_t seq, uint16_t id = kOurs,
                            uint8_t quotedProtocol = 1, uint8_t quotedType = 8) {
    std::vector<uint8_t> icmp = {type, 1, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> quotedIp(size_t(4 * quotedWords), 0);
    quotedIp[0] = uint8_t(0x40 | quotedWords);
    quotedIp[9] = quotedProtocol;
    icmp.insert(icmp.end(), quotedIp.begin(), quotedIp.end());
    auto quotedIcmp = EchoHeader(quotedType, seq, id);
    icmp.insert(icmp.end(), quotedIcmp.begin(), quotedIcmp.end());
    return icmp;
}

DecodeOutcome Decode(const std::vector<uint8_t>& d, uint16_t seq, TReplyStatus& r,
                     uint16_t id = kOurs) {
    // An exactly sized copy, so a read past the received bytes is a sanitizer finding.
    std::vector<uint8_t> exact(d);
    return DecodeIcmpDatagram(exact.data(), int(exact.size()), id, seq, r);
}

std::string DecodeError(const std::vector<uint8_t>& d) {
    TReplyStatus r;
    try {
        Decode(d, 1, r);
    } catch (const EIdIcmpException& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(IcmpDecoder, NothingReceivedIsTheTimeoutAnswer) {
    TReplyStatus r;
    r.FromAddress = "junk";
    ASSERT_EQ(DecodeIcmpDatagram(nullptr, 0, kOurs, 3489, r), DecodeOutcome::Settled);
    EXPECT_EQ(r.ReplyKind, rkTimeOut);
    EXPECT_EQ(r.ByteCount, 0);
    EXPECT_EQ(r.FromAddress, "0.0.0.0");
    EXPECT_EQ(r.MessageType, 0);
    EXPECT_EQ(r.SequenceNumber, 3489);
    EXPECT_EQ(r.ReplyTTL, 0);
}

TEST(IcmpDecoder, EchoReplyCountsAsEcho) {
    for (uint8_t type : {uint8_t(0)}) {
        TReplyStatus r;
        auto icmp = EchoHeader(type, 3489);
        icmp.resize(52, 'E');
        const auto d = Datagram(5, icmp);
        ASSERT_EQ(Decode(d, 3489, r), DecodeOutcome::Settled);
        EXPECT_EQ(r.ReplyKind, rkEcho);
        EXPECT_EQ(r.MessageType, type);
        EXPECT_EQ(r.ByteCount, 72);
        EXPECT_EQ(r.FromAddress, "198.51.100.7");
        EXPECT_EQ(r.ReplyTTL, 57);
        EXPECT_EQ(r.SequenceNumber, 3489);
    }
}

TEST(IcmpDecoder, AnotherRequestsAnswerIsNotSettledAndLeavesTheAnswerAlone) {
    // Another sequence, or another program's identifier with our sequence, in every form:
    // echo reply, request seen on loopback, reports quoting it; and our own request looped
    // back, which is never its own answer.
    const std::vector<uint8_t> others[] = {
        Datagram(5, EchoHeader(8, 3489)),         Datagram(5, EchoHeader(0, 3488)),
        Datagram(5, EchoHeader(0, 3489, 0x1235)), Datagram(5, EchoHeader(8, 3489, 0x3412)),
        Datagram(5, Report(3, 5, 3488)),          Datagram(5, Report(11, 5, 3489, 0x1235)),
    };
    for (const auto& d : others) {
        TReplyStatus r;
        EXPECT_EQ(Decode(d, 3489, r), DecodeOutcome::NotSettled);
        EXPECT_EQ(r.ByteCount, 0);
        EXPECT_TRUE(r.FromAddress.empty());
    }
}

TEST(IcmpDecoder, ReportQuotingAnythingButAnEchoRequestIsNotSettled) {
    // Identifier and sequence at the right places, but the quote is of a UDP datagram, or of
    // an echo reply: not our request.
    for (const auto& icmp : {Report(3, 5, 3489, kOurs, 17), Report(11, 5, 3489, kOurs, 1, 0)}) {
        TReplyStatus r;
        EXPECT_EQ(Decode(Datagram(5, icmp), 3489, r), DecodeOutcome::NotSettled);
    }
}

TEST(IcmpDecoder, ShortDatagramsRaiseAndOtherTypesRaiseOnlyWhenTheyQuoteTheRequest) {
    auto header = EchoHeader(0, 1);
    EXPECT_EQ(DecodeError(Datagram(5, {header.begin(), header.begin() + 7})),
              "Not enough bytes received");
    EXPECT_EQ(DecodeError(Datagram(5, header)), "no exception"); // 28 bytes pass the test
    EXPECT_EQ(DecodeError(Datagram(6, header)), "no exception"); // options: 4H + 8 = 32
    EXPECT_EQ(DecodeError(Datagram(6, {header.begin(), header.begin() + 7})),
              "Not enough bytes received");
    EXPECT_EQ(DecodeError(Datagram(5, {13, 0, 0, 0, 0, 0, 0})),
              "Not enough bytes received"); // the length test comes first, whatever the type
    // Redirect and parameter problem quoting our request raise; unrelated ones are skipped.
    EXPECT_EQ(DecodeError(Datagram(5, Report(5, 5, 1))), "Non-echo type response received");
    EXPECT_EQ(DecodeError(Datagram(5, Report(12, 6, 1))), "Non-echo type response received");
    EXPECT_EQ(DecodeError(Datagram(5, Report(5, 5, 2))), "no exception");
    EXPECT_EQ(DecodeError(Datagram(5, Report(5, 5, 1, 0x4321))), "no exception");
    EXPECT_EQ(DecodeError(Datagram(5, EchoHeader(5, 1))), "no exception");
    EXPECT_EQ(DecodeError(Datagram(5, EchoHeader(14, 1))), "no exception"); // timestamp reply
}

TEST(IcmpDecoder, ReportsMatchTheQuotedSequenceAtTheQuotedHeadersOwnLength) {
    struct Case {
        uint8_t type;
        int outerWords, quotedWords;
        TReplyKind kind;
    };
    for (const Case c : {Case{3, 5, 5, rkUnreachable}, Case{11, 5, 5, rkTTLExceeded},
                         Case{11, 6, 5, rkTTLExceeded}, Case{3, 5, 7, rkUnreachable}}) {
        SCOPED_TRACE(testing::Message()
                     << int(c.type) << " " << c.outerWords << "/" << c.quotedWords);
        TReplyStatus r;
        const auto d = Datagram(c.outerWords, Report(c.type, c.quotedWords, 3500));
        ASSERT_EQ(Decode(d, 3500, r), DecodeOutcome::Settled);
        EXPECT_EQ(r.ReplyKind, c.kind);
        EXPECT_EQ(r.MessageType, c.type);
        EXPECT_EQ(r.SequenceNumber, 3500);
        EXPECT_EQ(r.ByteCount, int(d.size()));
        TReplyStatus other;
        EXPECT_EQ(Decode(d, 3501, other), DecodeOutcome::NotSettled);
    }
}

TEST(IcmpDecoder, ReportWithoutTheWholeQuoteIsNotSettled) {
    const auto full = Datagram(5, Report(11, 5, 0, 0));
    // Identifier and sequence 0 would match the zeros of a cleared buffer: only the bytes
    // received count.
    for (size_t n = 28; n < full.size(); ++n) {
        TReplyStatus r;
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        EXPECT_EQ(Decode(cut, 0, r, 0), DecodeOutcome::NotSettled) << n;
    }
    TReplyStatus r;
    EXPECT_EQ(Decode(full, 0, r, 0), DecodeOutcome::Settled);
}

namespace {

const uint8_t kRouter6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
const uint8_t kTarget6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05};

// An ICMPv6 message as a raw ICMPv6 socket (or a datagram socket) hands it over, behind the
// header the engine writes for it.
std::vector<uint8_t> Shaped6(const uint8_t* from, uint8_t hopLimit, std::vector<uint8_t> icmp) {
    std::vector<uint8_t> d(40 + icmp.size());
    d.resize(
        datagram_shape::Ipv6Datagram(from, hopLimit, icmp.data(), icmp.size(), d.data(), d.size()));
    return d;
}

// A datagram socket's report: the request as sent, the reporter from the error queue.
std::vector<uint8_t> Report6(uint8_t type, uint16_t seq) {
    std::vector<uint8_t> sent = EchoHeader(128, seq);
    sent.resize(52, 'E');
    std::vector<uint8_t> d(200);
    d.resize(datagram_shape::Ipv6Report(kRouter6, type, 0, kTarget6, sent.data(), sent.size(),
                                        d.data(), d.size()));
    return d;
}

} // namespace

// Each ICMPv6 type as its IPv4 counterpart: 129 echo, 1 and 2 unreachable, 3 time exceeded.
TEST(IcmpDecoder, Ipv6AnswersMapToTheirIpv4Kinds) {
    std::vector<uint8_t> reply = EchoHeader(129, 7);
    reply.resize(52, 'E');
    TReplyStatus r;
    ASSERT_EQ(Decode(Shaped6(kTarget6, 61, reply), 7, r), DecodeOutcome::Settled);
    EXPECT_EQ(r.ReplyKind, rkEcho);
    EXPECT_EQ(r.FromAddress, "2001:db8:2::5");
    EXPECT_EQ(r.ReplyTTL, 61);
    EXPECT_EQ(r.ByteCount - r.HeaderBytes - 20, 32) << "the lines' bytes= figure";

    const std::pair<uint8_t, TReplyKind> reports[] = {
        {1, rkUnreachable}, {2, rkUnreachable}, {3, rkTTLExceeded}};
    for (const auto& [type, kind] : reports) {
        TReplyStatus report;
        ASSERT_EQ(Decode(Report6(type, 9), 9, report), DecodeOutcome::Settled) << int(type);
        EXPECT_EQ(report.ReplyKind, kind) << int(type);
        EXPECT_EQ(report.FromAddress, "2001:db8:1::2");
    }
    TReplyStatus other;
    EXPECT_EQ(Decode(Report6(3, 9), 10, other), DecodeOutcome::NotSettled);
    EXPECT_THROW(Decode(Report6(4, 9), 9, other), EIdIcmpException) << "parameter problem";
    // Our own request looped back, and a report of another program's request, are no answer.
    std::vector<uint8_t> request = EchoHeader(128, 7);
    EXPECT_EQ(Decode(Shaped6(kTarget6, 64, request), 7, other), DecodeOutcome::NotSettled);
    EXPECT_EQ(Decode(Shaped6(kTarget6, 64, EchoHeader(129, 7, 0x4321)), 7, other),
              DecodeOutcome::NotSettled);
}

TEST(IcmpDecoder, Ipv4ReportsFromTheErrorQueueReadAsARawSocketsWould) {
    std::vector<uint8_t> sent = EchoHeader(8, 5);
    sent.resize(52, 'E');
    const uint32_t router = htonl(0xCB007102); // 203.0.113.2
    const uint32_t target = htonl(0xCB00710A);
    std::vector<uint8_t> d(200);
    d.resize(datagram_shape::Ipv4Report(router, 11, 0, target, sent.data(), sent.size(), d.data(),
                                        d.size()));
    TReplyStatus r;
    ASSERT_EQ(Decode(d, 5, r), DecodeOutcome::Settled);
    EXPECT_EQ(r.ReplyKind, rkTTLExceeded);
    EXPECT_EQ(r.FromAddress, "203.0.113.2");
    // A buffer too small for the quote cuts it: then it names no request.
    std::vector<uint8_t> cut(40);
    cut.resize(datagram_shape::Ipv4Report(router, 11, 0, target, sent.data(), sent.size(),
                                          cut.data(), cut.size()));
    EXPECT_EQ(cut.size(), 40u);
    EXPECT_EQ(Decode(cut, 5, r), DecodeOutcome::NotSettled);
}

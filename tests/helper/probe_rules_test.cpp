// The helper's pure rules beside its request parser: the send pace and the identifier swap.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "IcmpMatch.h"
#include "IdentifierSwap.h"
#include "ProbeRequest.h"
#include "SendPace.h"

namespace {

constexpr int64_t kMs = 1'000'000;

TEST(SendPace, ABurstGoesAtOnceThenOneEchoEveryTwoMilliseconds) {
    SendPace pace;
    // A burst at one moment: the first kBurst go at once, then each waits one interval more.
    for (int64_t i = 0; i < SendPace::kBurst; ++i)
        EXPECT_EQ(pace.DelayForNextSend(0), 0) << i;
    EXPECT_EQ(pace.DelayForNextSend(0), 2 * kMs);
    EXPECT_EQ(pace.DelayForNextSend(0), 4 * kMs);

    // A sender that keeps the pace (the fast scan's 10 ms, the system ping's 2 ms) never
    // waits, however long it goes on.
    SendPace steady;
    for (int64_t i = 0; i < 10'000; ++i)
        ASSERT_EQ(steady.DelayForNextSend(i * 2 * kMs), 0) << i;

    // Idle time refills the bucket, up to the burst and no further.
    SendPace idle;
    for (int64_t i = 0; i < SendPace::kBurst + 5; ++i)
        idle.DelayForNextSend(0);
    const int64_t later = 10'000 * kMs;
    for (int64_t i = 0; i < SendPace::kBurst; ++i)
        EXPECT_EQ(idle.DelayForNextSend(later), 0) << i;
    EXPECT_EQ(idle.DelayForNextSend(later), 2 * kMs);
}

uint16_t Checksum(const uint8_t* d, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(d[i] << 8 | d[i + 1]);
    if (n % 2)
        sum += uint32_t(d[n - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

void SetChecksum(uint8_t* icmp, size_t n) {
    icmp[2] = icmp[3] = 0;
    const uint16_t c = Checksum(icmp, n);
    icmp[2] = uint8_t(c >> 8);
    icmp[3] = uint8_t(c);
}

// An echo (type 0 or 8) with identifier and sequence low byte first, and a payload.
std::vector<uint8_t> Echo(uint8_t type, uint16_t id, uint16_t seq) {
    std::vector<uint8_t> e = {
        type, 0, 0, 0, uint8_t(id), uint8_t(id >> 8), uint8_t(seq), uint8_t(seq >> 8)};
    for (int i = 0; i < 44; ++i)
        e.push_back(uint8_t(i * 7 + 3));
    SetChecksum(e.data(), e.size());
    return e;
}

std::vector<uint8_t> Ipv4(const std::vector<uint8_t>& icmp) {
    std::vector<uint8_t> d = {0x45, 0, 0,   0,  0,   0, 0,   0, 64,  1,
                              0,    0, 198, 51, 100, 7, 203, 0, 113, 254};
    d.insert(d.end(), icmp.begin(), icmp.end());
    return d;
}

TEST(IdentifierSwap, RequestsAndWhatNamesThemCarryTheOtherIdentifierWithChecksumsThatVerify) {
    auto request = Echo(8, 0x1234, 3489);
    SwapRequestIdentifier(request.data(), request.size(), 0xBEEF);
    EXPECT_EQ(request[4], 0xEF);
    EXPECT_EQ(request[5], 0xBE);
    EXPECT_TRUE(ChecksumVerifies(request.data(), request.size()));

    // An echo reply to the swapped request goes back to the program's identifier.
    auto reply = Ipv4(Echo(0, 0xBEEF, 3489));
    auto about = icmp_match::ReadReference(reply.data(), int(reply.size()));
    ASSERT_TRUE(icmp_match::IsAbout(about, 0xBEEF, 3489));
    SwapReplyIdentifier(reply.data(), int(reply.size()), about, 0x1234);
    about = icmp_match::ReadReference(reply.data(), int(reply.size()));
    EXPECT_TRUE(icmp_match::IsAbout(about, 0x1234, 3489));
    EXPECT_TRUE(ChecksumVerifies(reply.data() + 20, reply.size() - 20));

    // A report quoting the request whole, and one whose quote ends inside the request's
    // header: the quote and the report's own checksum are mended where they were received.
    for (const size_t quoted : {request.size(), size_t(8)}) {
        std::vector<uint8_t> report = {11, 0, 0, 0, 0, 0, 0, 0};
        const auto inner = Ipv4(request);
        report.insert(report.end(), inner.begin(), inner.begin() + long(20 + quoted));
        SetChecksum(report.data(), report.size());
        auto datagram = Ipv4(report);
        about = icmp_match::ReadReference(datagram.data(), int(datagram.size()));
        ASSERT_TRUE(icmp_match::IsAbout(about, 0xBEEF, 3489)) << quoted;
        SwapReplyIdentifier(datagram.data(), int(datagram.size()), about, 0x1234);
        about = icmp_match::ReadReference(datagram.data(), int(datagram.size()));
        EXPECT_TRUE(icmp_match::IsAbout(about, 0x1234, 3489)) << quoted;
        EXPECT_TRUE(ChecksumVerifies(datagram.data() + 20, datagram.size() - 20)) << quoted;
        if (quoted == request.size()) {
            EXPECT_TRUE(ChecksumVerifies(datagram.data() + 48, quoted)) << "the quoted request";
        }
    }
}

} // namespace

// ICMPv6 sends: an echo request (type 128) with our identifier to a unicast address, its
// checksum left to the kernel; opens only of the two families.
TEST(ProbeRequestRules, Ipv6SendsAndOpens) {
    using namespace raw_socket_helper;
    constexpr uint16_t kId = 0x2222;
    auto request = [&](uint32_t operation, uint32_t family, const uint8_t* to,
                       std::vector<uint8_t> echo) {
        RequestHeader h{};
        h.magic = kRequestMagic;
        h.operation = operation;
        h.socket = 1;
        h.ttl = kDefaultTtl;
        h.family = family;
        if (to != nullptr)
            std::memcpy(h.destination, to, 16);
        std::vector<uint8_t> bytes(sizeof h);
        std::memcpy(bytes.data(), &h, sizeof h);
        bytes.insert(bytes.end(), echo.begin(), echo.end());
        ProbeRequest parsed;
        return ParseProbeRequest(bytes.data(), bytes.size(), false, 0, kId, parsed);
    };
    const uint8_t unicast[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    const uint8_t multicast[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const uint8_t unspecified[16] = {};
    const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 198, 51, 100, 5};
    std::vector<uint8_t> echo6 = Echo(128, kId, 1);
    echo6[2] ^= 0x55; // no checksum to verify
    EXPECT_EQ(request(kSend, AF_INET6, unicast, echo6), 0);
    EXPECT_EQ(request(kSend, AF_INET6, unicast, Echo(8, kId, 1)), EPERM) << "an IPv4 echo";
    EXPECT_EQ(request(kSend, AF_INET6, unicast, Echo(129, kId, 1)), EPERM) << "a reply";
    EXPECT_EQ(request(kSend, AF_INET6, unicast, Echo(128, kId + 1, 1)), EPERM);
    EXPECT_EQ(request(kSend, AF_INET6, multicast, echo6), EACCES);
    EXPECT_EQ(request(kSend, AF_INET6, unspecified, echo6), EACCES);
    EXPECT_EQ(request(kSend, AF_INET6, mapped, echo6), EACCES);
    EXPECT_EQ(request(kSend, AF_UNIX, unicast, echo6), EAFNOSUPPORT);
    EXPECT_EQ(request(kOpen, AF_INET6, nullptr, {}), 0);
    EXPECT_EQ(request(kOpen, AF_PACKET, nullptr, {}), EAFNOSUPPORT);
}

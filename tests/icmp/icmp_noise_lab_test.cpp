// The echo client in a flood of ICMP that is not its answer: late and foreign echo replies,
// copies of its own earlier requests, reports quoting UDP or cut short, from the peer it
// pings and on loopback, interleaved with the real answers. Every real answer must be matched
// and nothing else taken for one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IdIcmpClient.h"
#include "Lab.h"
#include "LabPacket.h"
#include "LabPeer.h"
#include "RawSocketHelperClient.h"

namespace {

constexpr char kPeer[] = "198.51.100.20";
constexpr char kLabSide[] = "203.0.113.254";
constexpr int kPings = 150;
constexpr int kAnswerDelayMs = 10;
constexpr uint8_t kAnswerTtl = 77; // only the real answers carry it
constexpr uint8_t kNoiseTtl = 200;
// Sequence numbers the flood on loopback uses: never one the pings reach.
constexpr uint16_t kFloodLow = 1000, kFloodHigh = 3000;

uint16_t OwnIdentifier() {
    return uint16_t(::getpid() & 0xFFFF);
}

void PutLowFirst(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value & 0xFF);
    bytes[at + 1] = uint8_t(value >> 8);
}

std::vector<uint8_t> EchoMessage(uint8_t type, uint16_t identifier, uint16_t sequence) {
    std::vector<uint8_t> icmp(52, 'E');
    icmp[0] = type;
    icmp[1] = 0;
    icmp[2] = icmp[3] = 0;
    PutLowFirst(icmp, 4, identifier);
    PutLowFirst(icmp, 6, sequence);
    return icmp;
}

// A type 3 or 11 report quoting a UDP datagram. The sequence the client waits for sits in
// the UDP source port (where the decoder must not look); the field at the quoted echo
// sequence's place, the UDP checksum, holds `checksumField`.
std::vector<uint8_t> UdpReport(uint8_t type, uint8_t code, uint16_t sourcePort,
                               uint16_t checksumField) {
    std::vector<uint8_t> udp(8, 0);
    PutLowFirst(udp, 0, sourcePort);
    udp[2] = 0x82, udp[3] = 0x9A; // port 33434
    udp[5] = 8;
    PutLowFirst(udp, 6, checksumField);
    const auto quoted =
        lab::BuildIpv4(lab::ParseAddress(kLabSide), lab::ParseAddress(kPeer), 1, IPPROTO_UDP, udp);
    std::vector<uint8_t> icmp(8 + quoted.size(), 0);
    icmp[0] = type;
    icmp[1] = code;
    std::copy(quoted.begin(), quoted.end(), icmp.begin() + 8);
    return icmp;
}

LabPeerAction Noise(LabPeerAction action) {
    action.ttl = kNoiseTtl;
    return action;
}

// What the peer sends for the request with `sequence`: noise in the milliseconds before the
// answer and just after it (that reaches the next echo's socket), the answer in between.
LabPeerScript ScriptFor(uint16_t sequence, size_t& noise) {
    // The sequence read in network byte order; for the few that read the same either way
    // (0x0E0E) another value far from the pings' range.
    uint16_t swapped = uint16_t(sequence << 8 | sequence >> 8);
    if (swapped == sequence)
        swapped = uint16_t(sequence ^ 0x8000);
    LabPeerScript script;
    for (int ms = 0; ms < kAnswerDelayMs + 3; ++ms) {
        if (ms == kAnswerDelayMs) {
            script.push_back(LabPeerAction::Echo(kAnswerDelayMs, kAnswerTtl));
            continue;
        }
        script.push_back(Noise(LabPeerAction::OtherSequence(ms, uint16_t(sequence - 1))));
        script.push_back(Noise(LabPeerAction::OtherSequence(ms, uint16_t(sequence - 2))));
        script.push_back(Noise(LabPeerAction::OtherSequence(ms, swapped)));
        script.push_back(Noise(LabPeerAction::UnrelatedEcho(ms)));
        // The client's own earlier request seen again.
        script.push_back(Noise(LabPeerAction::Custom(
            EchoMessage(8, OwnIdentifier(), uint16_t(sequence - 1)), {}, ms)));
        script.push_back(Noise(
            LabPeerAction::Custom(UdpReport(3, 3, sequence, uint16_t(sequence - 1)), {}, ms)));
        script.push_back(
            Noise(LabPeerAction::Custom(UdpReport(11, 0, sequence, swapped), kLabSide, ms)));
        // A report about this very request, cut before the quoted sequence number.
        script.push_back(Noise(LabPeerAction::Unreachable(1, kPeer, ms, 20 + 4)));
        noise += 8;
    }
    return script;
}

// Floods loopback from its own raw socket until stopped: foreign echo replies, foreign echo
// requests (the kernel answers each), reports quoting UDP, and real port-unreachable reports
// for UDP datagrams sent without a checksum (so the quoted checksum field is 0).
class LoopbackFlood {
public:
    LoopbackFlood() {
        raw_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (raw_ < 0 || udp_ < 0)
            throw std::runtime_error("flood sockets");
        // This socket only sends: let it keep none of the traffic.
        const uint32_t everything = ~0u;
        ::setsockopt(raw_, SOL_RAW, ICMP_FILTER, &everything, sizeof everything);
        const int noChecksum = 1;
        ::setsockopt(udp_, SOL_SOCKET, SO_NO_CHECK, &noChecksum, sizeof noChecksum);
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackFlood() {
        Stop();
        ::close(raw_);
        ::close(udp_);
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    size_t Sent() const { return sent_; }

private:
    void Send(const std::vector<uint8_t>& icmp) {
        std::vector<uint8_t> message = icmp;
        lab::FinishIcmpChecksum(message);
        if (::sendto(raw_, message.data(), message.size(), 0, Loopback(), sizeof(sockaddr_in)) > 0)
            ++sent_;
    }
    const sockaddr* Loopback() {
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return reinterpret_cast<const sockaddr*>(&to_);
    }
    void Run() {
        uint16_t sequence = kFloodLow;
        while (!stop_) {
            Send(EchoMessage(0, OwnIdentifier(), sequence));
            Send(EchoMessage(8, uint16_t(OwnIdentifier() ^ 0x5A5A), sequence));
            Send(UdpReport(3, 3, sequence, sequence));
            sockaddr_in closed = to_;
            closed.sin_port = htons(9);
            const char byte = 'x';
            if (::sendto(udp_, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&closed),
                         sizeof closed) == 1)
                ++sent_;
            sequence = sequence == kFloodHigh ? kFloodLow : uint16_t(sequence + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    int raw_ = -1;
    int udp_ = -1;
    sockaddr_in to_{};
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

} // namespace

// On the process's own raw socket (root, as here), and through the helper, with the
// raw-socket right taken from the pinging thread as a user lacks it.
class IcmpNoiseLab : public testing::TestWithParam<bool> {};

TEST_P(IcmpNoiseLab, EveryRealAnswerMatchedAndNoNoiseTakenForOne) {
    SONDREL_REQUIRE_LAB();
    const bool throughHelper = GetParam();
    LabPeer peer;
    RawSocketHelperClient::Instance().SetHelperPath(SONDREL_HELPER_PATH);
    TIdIcmpClient client;
    client.Host = kPeer;
    client.ReceiveTimeout = 2000;
    size_t peerNoise = 0;
    int matched = 0, falseMatches = 0, timeouts = 0;
    {
        LoopbackFlood flood;
        std::optional<lab::WithoutRawSocketRight> noRawRight;
        if (throughHelper)
            noRawRight.emplace();
        for (int i = 0; i < kPings; ++i) {
            const uint16_t sequence = client.SequenceCounter();
            peer.ScriptNext(kPeer, ScriptFor(sequence, peerNoise));
            client.Ping();
            const TReplyStatus& r = client.LastReply();
            if (r.ReplyKind == rkTimeOut) {
                ++timeouts;
                continue;
            }
            const bool real = r.ReplyKind == rkEcho && r.MessageType == 0 &&
                              r.SequenceNumber == sequence && r.FromAddress == kPeer &&
                              r.ReplyTTL == kAnswerTtl && r.ByteCount == 72;
            if (real) {
                ++matched;
            } else {
                ++falseMatches;
                ADD_FAILURE() << "ping " << sequence << " took type " << int(r.MessageType)
                              << " from " << r.FromAddress << " ttl " << int(r.ReplyTTL)
                              << " bytes " << r.ByteCount << " for its answer";
            }
        }
        flood.Stop();
        EXPECT_EQ(RawSocketHelperClient::Instance().HelperPid() > 0, throughHelper);
        std::printf("noise injected: %zu from the peer, %zu on loopback (plus the kernel's "
                    "answers to them); real answers matched %d of %d; false matches %d; "
                    "timeouts %d\n",
                    peerNoise, flood.Sent(), matched, kPings, falseMatches, timeouts);
    }
    EXPECT_EQ(matched, kPings);
    EXPECT_EQ(falseMatches, 0);
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(peer.SendFailures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, IcmpNoiseLab, testing::Bool(), [](const auto& info) {
    return info.param ? "ThroughHelper" : "OwnSocket";
});

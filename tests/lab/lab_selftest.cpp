// Checks the lab itself with hand-made echo requests on a raw socket and with the system's
// ping: the scripted peer, the router chain (IPv4 and IPv6), the private name files and the
// unprivileged user with datagram sockets.
#include "Lab.h"
#include "LabPeer.h"
#include "LabRouters.h"
#include "LabUser.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kIdentifier = 0x1234; // the two bytes 0x34 0x12 on the wire

// A raw ICMP socket that sends echo requests written as this program writes them and
// receives whole IPv4 datagrams.
class RawIcmp {
public:
    // Raw sockets need CAP_NET_RAW, so a test without it fails here with an exception.
    RawIcmp() : fd_(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)) {
        if (fd_ < 0)
            throw std::runtime_error("raw socket");
    }
    ~RawIcmp() { close(fd_); }

    void SendEcho(const std::string& destination, uint16_t sequence, int ttl = 128) {
        // The TTL is a socket option, so it is set on each send and would otherwise carry over to
        // later ones.
        setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        // 8 bytes of ICMP header and 32 bytes of data; with a 20-byte IPv4 header, the datagram is
        // 60 bytes.
        std::vector<uint8_t> echo(40, 0);
        echo[0] = 8;
        // Identifier and sequence go low byte first; sequence 3489 (0x0DA1) becomes 0xA1 0x0D,
        // which reads as 0xA10D in network order.
        echo[4] = kIdentifier & 0xFF;
        echo[5] = kIdentifier >> 8;
        echo[6] = static_cast<uint8_t>(sequence);
        echo[7] = static_cast<uint8_t>(sequence >> 8);
        std::fill(echo.begin() + 8, echo.end(), 'E');
        // The checksum is computed once all other bytes are final.
        lab::FinishIcmpChecksum(echo);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = lab::ParseAddress(destination);
        // A failing ASSERT here returns only from SendEcho; the calling test goes on.
        ASSERT_EQ(
            sendto(fd_, echo.data(), echo.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(echo.size()));
    }

    // The next datagram from `source`, or nothing within the timeout.
    std::optional<LabPacket> ReceiveFrom(const std::string& source,
                                         std::chrono::milliseconds timeout = 1000ms) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd fd{fd_, POLLIN, 0};
            // The remaining time is counted down across datagrams from other sources; once it
            // reaches zero, or poll times out, nothing is returned.
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            LabPacket packet;
            // A raw IPv4 socket hands over the whole datagram, IP header included, which is what
            // LabPacket parses.
            packet.bytes.resize(2048);
            const ssize_t n = recv(fd_, packet.bytes.data(), packet.bytes.size(), 0);
            if (n < 0)
                return std::nullopt;
            packet.bytes.resize(static_cast<size_t>(n));
            packet.received = Clock::now();
            // Datagrams from other sources are dropped, and the loop keeps waiting for the rest of
            // the time.
            if (packet.Source() == source)
                return packet;
        }
    }

private:
    int fd_;
};

// A raw ICMPv6 socket (the kernel fills in the checksum of what it sends and drops what
// arrives with a wrong one). Received messages come back as whole datagrams addressed to the
// peer's lab side, so that LabPacket reads them.
class RawIcmp6 {
public:
    RawIcmp6() : fd_(socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6)) {
        if (fd_ < 0)
            throw std::runtime_error("raw ICMPv6 socket");
    }
    ~RawIcmp6() { close(fd_); }

    void SendEcho(const std::string& destination, uint16_t sequence) {
        std::vector<uint8_t> echo = lab::EchoRequest(kIdentifier, sequence, 40, 128);
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        const auto address = lab::ParseAddress6(destination);
        std::copy(address.begin(), address.end(), to.sin6_addr.s6_addr);
        ASSERT_EQ(
            sendto(fd_, echo.data(), echo.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(echo.size()));
    }

    std::optional<LabPacket> ReceiveFrom(const std::string& source,
                                         std::chrono::milliseconds timeout = 1000ms) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd fd{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            // A raw ICMPv6 socket delivers only the ICMPv6 message, without the IPv6 header.
            std::vector<uint8_t> message(2048);
            sockaddr_in6 from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(fd_, message.data(), message.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                return std::nullopt;
            message.resize(static_cast<size_t>(n));
            lab::Ipv6Address sender{};
            std::copy(std::begin(from.sin6_addr.s6_addr), std::end(from.sin6_addr.s6_addr),
                      sender.begin());
            // As in RawIcmp, messages from other senders are skipped.
            if (lab::FormatAddress6(sender) != source)
                continue;
            // An IPv6 header is built around the message (hop limit 64, next header 58 for
            // ICMPv6), so that LabPacket reads it like a captured datagram.
            return LabPacket{
                lab::BuildIpv6(sender, lab::ParseAddress6("2001:db8:ffff::fe"), 64, 58, message),
                Clock::now()};
        }
    }

private:
    int fd_;
};

// The sequence number quoted by an error report, read where this program reads it (the
// same offset for IPv4 with a 20-byte header and for IPv6).
uint16_t QuotedSequence(const LabPacket& report) {
    // For a 20-byte IPv4 header, 2*20+14 = 54: 20 outer header, 8 ICMP header, 20 quoted header
    // and 6 bytes into the quoted echo, where the sequence lies.
    const size_t offset = 2 * report.HeaderLength() + 14;
    // A report too short to hold the quoted sequence gives 0.
    if (report.bytes.size() < offset + 2)
        return 0;
    // The sequence is read low byte first, the way SendEcho wrote it.
    return static_cast<uint16_t>(report.bytes[offset] | report.bytes[offset + 1] << 8);
}

class LabTest : public ::testing::Test {
protected:
    void SetUp() override { SONDREL_REQUIRE_LAB(); }
};

TEST_F(LabTest, NameFilesAndHostNameArePrivate) {
    // Passing one byte less than the buffer keeps a terminating zero even when the name fills the
    // space.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_STREQ(name, "sondrel-selftest");
    lab::SetHostName("lab-renamed");
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_STREQ(name, "lab-renamed");

    // Only names written into the hosts file are expected to resolve after this point.
    lab::WriteHosts("127.0.0.1 localhost\n198.51.100.77 peer77.lab.test\n");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    ASSERT_EQ(getaddrinfo("peer77.lab.test", nullptr, &hints, &found), 0);
    EXPECT_EQ(lab::FormatAddress(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr),
              "198.51.100.77");
    freeaddrinfo(found);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = lab::ParseAddress("198.51.100.77");
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes getnameinfo fail rather than return the numeric form, so success proves
    // the reverse lookup through the hosts file.
    ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host,
                          nullptr, 0, NI_NAMEREQD),
              0);
    EXPECT_STREQ(host, "peer77.lab.test");

    // Names missing from /etc/hosts do not exist; with DNS asked, no name server answers.
    EXPECT_EQ(getaddrinfo("not-in-hosts.example", nullptr, &hints, &found), EAI_NONAME);
    lab::SetHostsLookup("files dns");
    const auto start = Clock::now();
    // With DNS consulted, the failure is temporary (no server answers), and it must still come
    // within five seconds.
    EXPECT_EQ(getaddrinfo("not-in-hosts.example", nullptr, &hints, &found), EAI_AGAIN);
    EXPECT_LT(Clock::now() - start, 5s);
    // Lookup is switched back to the files alone, and a hosts name must resolve again.
    lab::SetHostsLookup("files");
    EXPECT_EQ(getaddrinfo("peer77.lab.test", nullptr, &hints, &found), 0);
    freeaddrinfo(found);
}

TEST_F(LabTest, PeerRecordsTheRequestAndEchoes) {
    LabPeer peer;
    // The test reads the 42 back as the reply's TTL.
    peer.Echo("198.51.100.10", 0, 42);
    RawIcmp raw;
    // Sequence 3489, TTL 77; the peer must record exactly these values.
    raw.SendEcho("198.51.100.10", 3489, 77);

    const auto reply = raw.ReceiveFrom("198.51.100.10");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->IcmpType(), 0);
    EXPECT_EQ(reply->Ttl(), 42);
    // 60 bytes: 20 IPv4 header, 8 ICMP header and the 32 echoed data bytes.
    EXPECT_EQ(reply->bytes.size(), 60u);
    EXPECT_TRUE(reply->IcmpChecksumValid());
    EXPECT_EQ(reply->SequenceLowByteFirst(), 3489);
    EXPECT_EQ(reply->IdentifierLowByteFirst(), kIdentifier);
    EXPECT_EQ(reply->Destination(), "203.0.113.254");

    ASSERT_TRUE(peer.WaitForEchoRequests(1, 1000));
    const auto requests = peer.EchoRequestsTo("198.51.100.10");
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.Source(), "203.0.113.254");
    EXPECT_EQ(request.Ttl(), 77);
    EXPECT_TRUE(request.HeaderChecksumValid());
    EXPECT_TRUE(request.IcmpChecksumValid());
    EXPECT_EQ(request.IcmpCode(), 0);
    EXPECT_EQ(request.SequenceLowByteFirst(), 3489);
    // 3489 was written low byte first, so in network order it reads as 0xA10D.
    EXPECT_EQ(request.SequenceNetworkOrder(), 0xA10D);
    EXPECT_EQ(request.IdentifierLowByteFirst(), kIdentifier);
    EXPECT_EQ(request.EchoData().size(), 32u);
    EXPECT_EQ(std::count(request.EchoData().begin(), request.EchoData().end(), 'E'), 32);
    EXPECT_EQ(peer.SendFailures(), 0u);
}

TEST_F(LabTest, PeerFollowsATimeLine) {
    LabPeer peer;
    // The assertions below expect the three extra replies first and the echo delayed by 80 ms
    // last; the plain OtherSequence answers one below the request (500 gives 499).
    peer.Script("198.51.100.11",
                {LabPeerAction::Echo(80), LabPeerAction::UnrelatedEcho(),
                 LabPeerAction::OtherSequence(), LabPeerAction::OtherSequence(0, 7)});
    RawIcmp raw;
    const auto sent = Clock::now();
    raw.SendEcho("198.51.100.11", 500);

    std::vector<LabPacket> got;
    // Receiving stops at four packets or after one second without one.
    while (auto packet = raw.ReceiveFrom("198.51.100.11"))
        if (got.push_back(*packet); got.size() == 4)
            break;
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].IdentifierLowByteFirst(), kIdentifier);
    EXPECT_NE(got[0].SequenceLowByteFirst(), 500);
    EXPECT_EQ(got[1].SequenceLowByteFirst(), 499);
    EXPECT_EQ(got[2].SequenceLowByteFirst(), 7);
    EXPECT_EQ(got[3].SequenceLowByteFirst(), 500);
    EXPECT_GE(got[3].received - sent, 80ms);
    for (const auto& packet : got) {
        EXPECT_EQ(packet.IcmpType(), 0);
        EXPECT_TRUE(packet.IcmpChecksumValid());
    }
}

TEST_F(LabTest, PeerStaysSilentWhenToldOrUnscripted) {
    LabPeer peer;
    peer.Silent("198.51.100.12");
    RawIcmp raw;
    raw.SendEcho("198.51.100.12", 1);
    raw.SendEcho("198.51.100.13", 2);
    EXPECT_FALSE(raw.ReceiveFrom("198.51.100.12", 300ms));
    EXPECT_FALSE(raw.ReceiveFrom("198.51.100.13", 50ms));
    EXPECT_TRUE(peer.WaitForEchoRequests(2, 1000));
    EXPECT_TRUE(peer.WaitForEchoRequestsTo("198.51.100.13", 1, 1000));
    // Only one request went to .13, so waiting for two must time out.
    EXPECT_FALSE(peer.WaitForEchoRequestsTo("198.51.100.13", 2, 50));
}

TEST_F(LabTest, PeerScriptsByTtlAndOnce) {
    LabPeer peer;
    const std::string target = "198.51.100.14";
    peer.Echo(target);
    // The hop report replaces the echo only for requests that arrive with TTL 1.
    peer.ScriptTtl(target, 1, {LabPeerAction::TimeExceeded("198.51.100.1")});
    // An empty one-shot script silences just the next request; after it, the standing Echo applies
    // again.
    peer.ScriptNext(target, {});
    RawIcmp raw;
    raw.SendEcho(target, 10, 1);
    const auto hop = raw.ReceiveFrom("198.51.100.1");
    ASSERT_TRUE(hop);
    EXPECT_EQ(hop->IcmpType(), 11);
    raw.SendEcho(target, 11); // the one-shot silence
    EXPECT_FALSE(raw.ReceiveFrom(target, 200ms));
    raw.SendEcho(target, 12);
    const auto echo = raw.ReceiveFrom(target);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->SequenceLowByteFirst(), 12);
}

// One report test: the action, who must answer (empty means the target itself), and the ICMP type
// and size expected.
struct ReportCase {
    const char* name;
    LabPeerAction action;
    std::string from;
    uint8_t type;
    size_t bytes; // whole datagram
    bool quotesSequence;
};

TEST_F(LabTest, PeerSendsReportsAndOddDatagrams) {
    // 88 = 20 header + 8 ICMP + the 60-byte request quoted whole; the short quote keeps 28 bytes
    // (20+8+28 = 56); a timestamp reply is 20 + 20 = 40.
    const ReportCase cases[] = {
        {"unreachable", LabPeerAction::Unreachable(1, "198.51.100.1"), "198.51.100.1", 3, 88, true},
        {"time exceeded", LabPeerAction::TimeExceeded("203.0.113.7"), "203.0.113.7", 11, 88, true},
        {"short quote", LabPeerAction::TimeExceeded("203.0.113.7", 0, 0, 28), "203.0.113.7", 11, 56,
         true},
        {"redirect", LabPeerAction::Redirect("198.51.100.1", "198.51.100.2"), "198.51.100.1", 5, 88,
         true},
        {"timestamp", LabPeerAction::TimestampReply(), "", 14, 40, false},
        {"28 bytes", LabPeerAction::Truncated(28), "", 0, 28, false},
        {"30 bytes", LabPeerAction::Truncated(30), "", 0, 30, false},
    };
    LabPeer peer;
    RawIcmp raw;
    uint16_t sequence = 100;
    int host = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh address (.20 to .26), so no script carries over into the next
        // case.
        const std::string target = "198.51.100." + std::to_string(host++);
        peer.Script(target, {c.action});
        raw.SendEcho(target, ++sequence);
        // An empty from means the answer comes from the target address itself.
        const auto got = raw.ReceiveFrom(c.from.empty() ? target : c.from);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->IcmpType(), c.type);
        EXPECT_EQ(got->bytes.size(), c.bytes);
        EXPECT_TRUE(got->HeaderChecksumValid());
        EXPECT_TRUE(got->IcmpChecksumValid());
        if (c.quotesSequence) {
            EXPECT_EQ(QuotedSequence(*got), sequence);
        }
        // Truncated replies still have type 0 and must keep the request's sequence number.
        if (c.type == 0) { // cut echo replies still carry the request's sequence number
            EXPECT_EQ(got->SequenceLowByteFirst(), sequence);
        }
    }
    EXPECT_EQ(peer.SendFailures(), 0u);
}

TEST_F(LabTest, RoutersReportTimeExceededAndEcho) {
    LabPeer peer; // the chain must work next to the peer
    peer.Echo("198.51.100.40");
    LabRouters routers(2);
    // Two routers put the far end at 203.0.113.10.
    ASSERT_EQ(routers.EndAddress(), "203.0.113.10");
    RawIcmp raw;

    // TTL 1 expires at router 1, and TTL 2 at router 2.
    raw.SendEcho(routers.EndAddress(), 1, 1);
    auto got = raw.ReceiveFrom(LabRouters::RouterAddress(1));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->IcmpType(), 11);
    EXPECT_EQ(QuotedSequence(*got), 1);

    raw.SendEcho(routers.EndAddress(), 2, 2);
    got = raw.ReceiveFrom(LabRouters::RouterAddress(2));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->IcmpType(), 11);

    raw.SendEcho(routers.EndAddress(), 3);
    got = raw.ReceiveFrom(routers.EndAddress());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->IcmpType(), 0);
    EXPECT_EQ(got->Ttl(), 62); // 64 less two hops

    // Routers answer echoes sent to their own address, and the peer keeps answering while the
    // chain is up.
    raw.SendEcho(LabRouters::RouterAddress(2), 4);
    EXPECT_TRUE(raw.ReceiveFrom(LabRouters::RouterAddress(2)));
    raw.SendEcho("198.51.100.40", 5);
    EXPECT_TRUE(raw.ReceiveFrom("198.51.100.40"));
}

TEST_F(LabTest, RoutersCanIgnoreEchoStaySilentOrEndUnreachable) {
    LabRoutersConfig config;
    config.routers = 3;
    config.end = LabEnd::Unreachable;
    config.silent = {2};
    // Router 1 drops echoes to itself, and router 2 sends no reports.
    config.ignoreEcho = {1};
    LabRouters routers(config);
    RawIcmp raw;

    raw.SendEcho(LabRouters::RouterAddress(1), 1);
    EXPECT_FALSE(raw.ReceiveFrom(LabRouters::RouterAddress(1), 300ms));
    raw.SendEcho(routers.EndAddress(), 2, 1);
    EXPECT_TRUE(raw.ReceiveFrom(LabRouters::RouterAddress(1))); // ignores echo, still reports
    raw.SendEcho(routers.EndAddress(), 3, 2);
    EXPECT_FALSE(raw.ReceiveFrom(LabRouters::RouterAddress(2), 300ms));
    raw.SendEcho(LabRouters::RouterAddress(2), 4);
    EXPECT_TRUE(raw.ReceiveFrom(LabRouters::RouterAddress(2))); // silent, yet answers echo
    routers.SetSilent(2, false);
    raw.SendEcho(routers.EndAddress(), 6, 2);
    EXPECT_TRUE(raw.ReceiveFrom(LabRouters::RouterAddress(2)));
    routers.SetSilent(2, true); // silent again although it has just spoken
    raw.SendEcho(routers.EndAddress(), 7, 2);
    EXPECT_FALSE(raw.ReceiveFrom(LabRouters::RouterAddress(2), 300ms));

    // A full TTL reaches the far end, where router 3 answers with unreachable code 1.
    raw.SendEcho(routers.EndAddress(), 5);
    const auto got = raw.ReceiveFrom(LabRouters::RouterAddress(3));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->IcmpType(), 3);
    EXPECT_EQ(got->IcmpCode(), 1);
    EXPECT_EQ(QuotedSequence(*got), 5);
}

TEST_F(LabTest, CodeRunsInsideAnEndHost) {
    LabRouters routers(1);
    int server = -1;
    // The socket is created inside the end host's namespace and stays bound there after
    // InNamespace returns.
    lab::InNamespace(LabRouters::EndNamespace(), [&] {
        server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(43);
        ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(server, 1), 0);
    });
    ASSERT_GE(server, 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(43);
    to.sin_addr.s_addr = lab::ParseAddress(routers.EndAddress());
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int accepted = accept(server, reinterpret_cast<sockaddr*>(&peer), &length);
    EXPECT_GE(accepted, 0);
    // The connection arrives from the lab's own address, so the chain keeps the client's source as
    // it is.
    EXPECT_EQ(lab::FormatAddress(peer.sin_addr.s_addr), LabRouters::LabAddress());
    close(accepted);
    close(client);
    close(server);
}

// The system's ping, one request; its exit status and what it printed.
lab::CommandResult Ping6(const std::string& destination, const std::string& options = {}) {
    // One request with a one-second wait: the cases below expect status 0 on a reply and 1
    // otherwise.
    return lab::Attempt("ping -6 -n -c 1 -W 1 " + options + " " + destination);
}

TEST_F(LabTest, PeerAnswersIpv6AsScripted) {
    LabPeer peer;
    peer.Echo("2001:db8:100::a", 0, 42);
    peer.Silent("2001:db8:100::b");
    peer.Script("2001:db8:100::c", {LabPeerAction::Unreachable(1, "2001:db8:100::1")});
    peer.Script("2001:db8:100::d", {LabPeerAction::TimeExceeded("2001:db8:ffff::c8")});
    // The address is parsed, so this longer spelling names the same peer as 2001:db8:100::e.
    peer.Echo("2001:db8:100:0::e"); // any spelling names the same peer
    peer.ScriptTtl("2001:db8:100::e", 1, {LabPeerAction::TimeExceeded("2001:db8:100::1")});

    struct Case {
        std::string destination, options;
        int status;
        std::string expected;
    };
    // -t sets the hop limit: 77 must be seen at the peer, and 1 makes the hop report answer
    // instead of the echo.
    const Case cases[] = {
        {"2001:db8:100::a", "-t 77", 0, "from 2001:db8:100::a: icmp_seq=1 ttl=42"},
        {"2001:db8:100::b", "", 1, "0 received"},
        {"2001:db8:100::c", "", 1,
         "From 2001:db8:100::1 icmp_seq=1 Destination unreachable: "
         "Address unreachable"},
        {"2001:db8:100::d", "", 1, "From 2001:db8:ffff::c8 icmp_seq=1 Time exceeded: Hop limit"},
        {"2001:db8:100::e", "-t 1", 1, "From 2001:db8:100::1 icmp_seq=1 Time exceeded"},
        {"2001:db8:100::e", "-t 2", 0, "1 received"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination + " " + c.options);
        const auto result = Ping6(c.destination, c.options);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    }

    const auto requests = peer.EchoRequestsTo("2001:db8:100::a");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].IsIpv6());
    EXPECT_EQ(requests[0].Source(), "2001:db8:ffff::fe");
    EXPECT_EQ(requests[0].Ttl(), 77);
    EXPECT_EQ(requests[0].IcmpType(), 128);
    EXPECT_TRUE(requests[0].IcmpChecksumValid());
    // The TUN carries only what tests send: no router solicitations or listener reports.
    EXPECT_EQ(peer.Received().size(), peer.EchoRequests().size());
    EXPECT_EQ(peer.SendFailures(), 0u);
}

TEST_F(LabTest, PeerRefusesASourceOfTheOtherFamily) {
    LabPeer peer;
    // A report source must belong to the same address family as the target, and an address that
    // does not parse is refused.
    EXPECT_THROW(peer.Script("2001:db8:100::a", {LabPeerAction::TimeExceeded("203.0.113.200")}),
                 std::invalid_argument);
    EXPECT_THROW(peer.Script("198.51.100.10", {LabPeerAction::TimeExceeded("2001:db8::1")}),
                 std::invalid_argument);
    EXPECT_THROW(peer.Echo("2001:db8:100::zz"), std::invalid_argument);
}

bool Has(const lab::CommandResult& result, const std::string& text) {
    return result.output.find(text) != std::string::npos;
}

TEST_F(LabTest, Ipv6RoutersReportHopLimitAndEcho) {
    LabPeer peer; // the chain must work next to the peer
    peer.Echo("2001:db8:100::28");
    LabRouters routers(3);
    // Three routers put the far end at 2001:db8:113:3::2; hop limit n expires at router n.
    ASSERT_EQ(routers.EndAddress6(), "2001:db8:113:3::2");
    for (int hop = 1; hop <= 3; ++hop) {
        SCOPED_TRACE(hop);
        const auto result = Ping6(routers.EndAddress6(), "-t " + std::to_string(hop));
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_TRUE(Has(result, "From " + LabRouters::RouterAddress6(hop) +
                                    " icmp_seq=1 Time exceeded: Hop limit"))
            << result.output;
    }
    auto result = Ping6(routers.EndAddress6(), "-t 4");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(Has(result, "ttl=61")) << result.output; // 64 less three hops
    // The far side of router 3 answers echo as well.
    EXPECT_EQ(Ping6(LabRouters::RouterFarAddress6(3)).status, 0);
    result = Ping6("2001:db8:100::28");
    EXPECT_EQ(result.status, 0) << result.output;
}

TEST_F(LabTest, Ipv6RoutersCanIgnoreEchoStaySilentOrEndUnreachable) {
    LabRoutersConfig config;
    config.routers = 3;
    config.end = LabEnd::Unreachable;
    config.silent = {2};
    config.ignoreEcho = {1};
    LabRouters routers(config);
    const std::string end = routers.EndAddress6();

    auto result = Ping6(LabRouters::RouterAddress6(1));
    // Router 1 ignores echo to itself, so nothing is received.
    EXPECT_TRUE(Has(result, " 0 received")) << result.output;
    result = Ping6(end, "-t 1"); // ignores echo, still reports
    EXPECT_TRUE(Has(result, "From " + LabRouters::RouterAddress6(1))) << result.output;
    result = Ping6(end, "-t 2");
    EXPECT_TRUE(Has(result, " 0 received")) << result.output;
    EXPECT_FALSE(Has(result, "From ")) << result.output;
    EXPECT_EQ(Ping6(LabRouters::RouterAddress6(2)).status, 0); // silent, yet answers echo
    routers.SetSilent(2, false);
    result = Ping6(end, "-t 2");
    EXPECT_TRUE(Has(result, "From " + LabRouters::RouterAddress6(2))) << result.output;
    routers.SetSilent(2, true); // silent again although it has just spoken
    result = Ping6(end, "-t 2");
    EXPECT_FALSE(Has(result, "From ")) << result.output;

    result = Ping6(end);
    // The chain ends unreachable: router 3 reports "No route".
    EXPECT_TRUE(Has(result, "From " + LabRouters::RouterAddress6(3) +
                                " icmp_seq=1 Destination unreachable: No route"))
        << result.output;
}

TEST_F(LabTest, UserWithoutCapabilitiesPingsOnlyWhenItsGroupMay) {
    const lab::LabUser nobody; // 65534:65534
    EXPECT_EQ(lab::RunAsUser(nobody,
                             [] {
                                 // Each distinct status names the check that failed inside the
                                 // child, since assertions there do not reach the test.
                                 if (getuid() != 65534 || getgid() != 65534)
                                     return 1;
                                 const int raw = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
                                 if (raw >= 0)
                                     return 2;
                                 // Without CAP_NET_RAW, the raw ICMPv6 socket must fail with
                                 // EPERM.
                                 return errno == EPERM ? 0 : 3;
                             }),
              0);

    // The system's ping carries a file capability; with none to grant, execve refuses such a
    // program, so the user runs a plain copy.
    const lab::UserCopy ping("/usr/bin/ping");
    LabPeer peer;
    peer.Echo("2001:db8:100::a");
    peer.Echo("198.51.100.10");
    {
        // The range allows only nobody's group until the end of this block, then the previous
        // range is restored.
        const auto allowed = lab::PingGroups::Allow(nobody.gid);
        auto result = lab::AttemptAsUser(nobody, ping.Path() + " -6 -n -c 1 -W 1 2001:db8:100::a");
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(Has(result, " 1 received")) << result.output;
        result = lab::AttemptAsUser(nobody, ping.Path() + " -4 -n -c 1 -W 1 198.51.100.10");
        EXPECT_EQ(result.status, 0) << result.output;
    }
    peer.ClearReceived();
    // "1 0" allows no group for the rest of the test.
    const auto refused = lab::PingGroups::RefuseAll();
    const auto result =
        lab::AttemptAsUser(nobody, ping.Path() + " -6 -n -c 1 -W 1 2001:db8:100::a");
    // ping exits with 2 when it cannot open its socket.
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_TRUE(Has(result, "socket: Operation not permitted")) << result.output;
    // The peer's log was cleared, so any request seen now would have come from this refused
    // attempt.
    EXPECT_FALSE(peer.WaitForEchoRequests(1, 200)); // nothing left: not even a raw socket
}

TEST_F(LabTest, UserReachesOnlyWhatOthersMayRead) {
    const lab::LabUser nobody;
    // The directory is 0700 and owned by the test, so nobody cannot enter it.
    char hidden[] = "/tmp/sondrel-lab-hidden.XXXXXX"; // mkdtemp makes it 0700
    ASSERT_TRUE(mkdtemp(hidden));
    EXPECT_FALSE(lab::ReachableBy(nobody, hidden));
    const std::string program = std::string(hidden) + "/program";
    lab::Run("cp /bin/true " + program);
    // The file is out of reach because the directory above it is.
    EXPECT_FALSE(lab::ReachableBy(nobody, program));
    {
        const lab::UserCopy copy(program);
        EXPECT_TRUE(lab::ReachableBy(nobody, copy.Path()));
        // The copy lies in a world-readable directory, keeps the execute bit, and runs as nobody
        // with status 0.
        EXPECT_EQ(lab::AttemptAsUser(nobody, copy.Path()).status, 0);
    }
    // This cleanup runs only when no ASSERT above has ended the test.
    lab::Run(std::string("rm -r ") + hidden);
}

TEST_F(LabTest, PeerMapsActionsToIcmpv6) {
    struct Case {
        const char* name;
        LabPeerAction action;
        std::string from;
        uint8_t type, code;
        size_t bytes; // whole datagram
        bool quotesSequence;
        // The report's second word, made of identifier and sequence: the MTU for "too big" (1280),
        // the pointer for a parameter problem (6, the next-header field).
        uint32_t secondWord;
    };
    // Port unreachable maps to type 1 code 4, prohibited to type 1 code 1, and protocol
    // unreachable to a parameter problem (type 4 code 1); 128 = 40 header + 8 + the 80-byte
    // request quoted whole.
    const Case cases[] = {
        {"port unreachable", LabPeerAction::Unreachable(3, "2001:db8:100::1"), "2001:db8:100::1", 1,
         4, 128, true, 0},
        {"prohibited", LabPeerAction::Unreachable(13, "2001:db8:100::1"), "2001:db8:100::1", 1, 1,
         128, true, 0},
        {"protocol", LabPeerAction::Unreachable(2, "2001:db8:100::1"), "2001:db8:100::1", 4, 1, 128,
         true, 6},
        {"too big", LabPeerAction::Icmp6Error(2, 0, "2001:db8:100::1", 0, -1, 1280),
         "2001:db8:100::1", 2, 0, 128, true, 1280},
        {"short quote", LabPeerAction::TimeExceeded("2001:db8:ffff::c8", 0, 0, 48),
         "2001:db8:ffff::c8", 3, 0, 96, true, 0},
        {"other sequence", LabPeerAction::OtherSequence(0, 7), "", 129, 0, 80, false, 0},
        {"cut", LabPeerAction::Truncated(50), "", 129, 0, 50, false, 0},
        {"custom", LabPeerAction::Custom({200, 9, 0, 0, 1, 2, 3, 4}), "", 200, 9, 48, false, 0},
    };
    LabPeer peer;
    RawIcmp6 raw;
    uint16_t sequence = 100;
    // Targets are numbered in hex, from 2001:db8:100::20 upward.
    int host = 0x20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char target[64];
        std::snprintf(target, sizeof target, "2001:db8:100::%x", host++);
        peer.Script(target, {c.action});
        raw.SendEcho(target, ++sequence);
        const auto got = raw.ReceiveFrom(c.from.empty() ? target : c.from);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->IcmpType(), c.type);
        EXPECT_EQ(got->IcmpCode(), c.code);
        EXPECT_EQ(got->bytes.size(), c.bytes);
        EXPECT_TRUE(got->IcmpChecksumValid());
        if (c.quotesSequence) {
            EXPECT_EQ(QuotedSequence(*got), sequence);
            EXPECT_EQ(got->IdentifierNetworkOrder() << 16 | got->SequenceNetworkOrder(),
                      c.secondWord);
        }
        if (c.type == 129) {
            // A cut reply keeps the request's sequence, while OtherSequence(0, 7) answers with 7.
            EXPECT_EQ(got->SequenceLowByteFirst(), c.bytes == 50 ? sequence : 7);
        }
    }
    // A timestamp reply has no ICMPv6 form, so nothing is sent back, and SendFailures must stay 0.
    peer.Script("2001:db8:100::40", {LabPeerAction::TimestampReply()}); // no counterpart
    raw.SendEcho("2001:db8:100::40", 1);
    EXPECT_FALSE(raw.ReceiveFrom("2001:db8:100::40", 200ms));
    EXPECT_EQ(peer.SendFailures(), 0u);
}

} // namespace

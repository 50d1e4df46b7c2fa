// The fast range scan in the lab: the same lines as the plain scan for the same scripted
// peer, many requests in flight at a fixed pace, Esc, and the kernel filter on its socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CommandOptions.h"
#include "EchoRequest.h"
#include "EchoSocketFilter.h"
#include "PingLab.h"

namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> Addresses(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i)
        out.push_back("198.51.100." + std::to_string(i));
    return out;
}

class FastScanLab : public PingLab {
protected:
    struct Outcome {
        Lines lines;
        Lines status;
        std::vector<std::string> pinged;
        std::vector<SoundMode> sounds;
        std::vector<uint16_t> sequences; // of the requests, as the peer saw them
        uint16_t otherProgramsSequence = 0;
    };

    // Types `input` with the switch as given and records what the command did.
    Outcome Scan(const std::string& input, bool fast) {
        host_.state.ping.fastScan = fast;
        host_.lines.clear();
        host_.statusTexts.clear();
        host_.sounds.clear();
        peer_->ClearReceived();
        const uint16_t other = ScriptOtherProgram();
        Run(input);
        return {host_.lines, host_.statusTexts, Pinged(), host_.sounds, Sequences(), other};
    }

    // Another program's echo reply carrying the sequence number of our request to .16, as
    // answer to that request, and nothing from us: it must never list .16. The numbers run on
    // from where the last command stopped, for both scans.
    uint16_t ScriptOtherProgram() {
        const uint16_t ours = uint16_t(NextEchoSequence() + (16 - firstOctet_));
        const uint16_t other = uint16_t(echo_request::OwnIdentifier() ^ 0x5A5A);
        peer_->Script("198.51.100.16",
                      {LabPeerAction::Custom({0, 0, 0, 0, uint8_t(other), uint8_t(other >> 8),
                                              uint8_t(ours), uint8_t(ours >> 8)})});
        return ours;
    }

    void SetUp() override {
        PingLab::SetUp();
        if (IsSkipped())
            return;
        host_.state.ping.fastScanPaceMs = kDefaultFastScanPaceMs;
    }

    int firstOctet_ = 10;
};

TEST_F(FastScanLab, SameLinesAsThePlainScanForEveryKindOfAnswer) {
    peer_->Echo("198.51.100.10");
    peer_->Silent("198.51.100.11");
    peer_->Script("198.51.100.12", {LabPeerAction::LateEcho(400)});
    peer_->Script("198.51.100.13", {LabPeerAction::Unreachable(1, "203.0.113.200")});
    peer_->Script("198.51.100.14", {LabPeerAction::TimeExceeded("203.0.113.200")});
    peer_->Echo("198.51.100.15", 150); // well inside its own timeout, long after .16 went out
    peer_->Script("198.51.100.17", {LabPeerAction::UnrelatedEcho(), LabPeerAction::Echo(20)});
    peer_->Script("198.51.100.18", {LabPeerAction::OtherSequence(), LabPeerAction::Echo(40)});
    peer_->Script("198.51.100.19", {LabPeerAction::Redirect("198.51.100.1", "198.51.100.2")});
    peer_->Echo("198.51.100.20");
    host_.state.ping.soundEffects = true;
    host_.state.ping.showReplyTimes = true;
    host_.state.ping.resolveNames = true;

    const Outcome plain = Scan("198.51.100.10...20", false);
    const Outcome fast = Scan("198.51.100.10...20", true);

    // Reply times differ from run to run: compare the lines without them.
    auto withoutTimes = [](Lines lines) {
        for (auto& line : lines) {
            const auto tab = line.find('\t');
            const auto ms = line.find(" ms\t");
            if (tab != std::string::npos && ms != std::string::npos)
                line.erase(tab + 1, ms + 3 - tab - 1);
        }
        return lines;
    };
    const Lines expected{"",
                         "Pinging IP address block range 198.51.100.10 to 198.51.100.20",
                         "",
                         "198.51.100.10  \t\tten.lab",
                         "198.51.100.15  \t\t",
                         "198.51.100.17  \t\t",
                         "198.51.100.18  \t\t",
                         "198.51.100.20  \t\t",
                         "",
                         "Received 5 Replies."};
    EXPECT_EQ(withoutTimes(plain.lines), expected);
    EXPECT_EQ(withoutTimes(fast.lines), expected);
    EXPECT_EQ(fast.status, plain.status);
    EXPECT_EQ(fast.pinged, Addresses(10, 20));
    EXPECT_EQ(fast.sounds, plain.sounds);
    // The other program's answer did carry the number of our request to .16.
    EXPECT_EQ(plain.sequences.at(6), plain.otherProgramsSequence);
    EXPECT_EQ(fast.sequences.at(6), fast.otherProgramsSequence);
}

TEST_F(FastScanLab, WholeRangeAndTwoAddressesListInAddressOrder) {
    const std::vector<int> answering{1, 2, 50, 99, 100, 128, 200, 201, 253, 254};
    for (int octet : answering)
        peer_->Echo("198.51.100." + std::to_string(octet), octet == 1 ? 120 : 0);
    host_.state.ping.scanPingTimeout = 300;
    const Outcome whole = Scan("198.51.100.77....", true);
    Lines expected{"", "Pinging IP address block range 198.51.100.1 to 198.51.100.254", ""};
    for (int octet : answering) {
        std::string line = "198.51.100." + std::to_string(octet);
        line.resize(15, ' ');
        expected.push_back(line);
    }
    expected.insert(expected.end(), {"", "Received 10 Replies."});
    EXPECT_EQ(whole.lines, expected);
    EXPECT_EQ(whole.pinged, Addresses(1, 254));
    ASSERT_EQ(whole.status.size(), 255u);
    EXPECT_EQ(whole.status[253], " Status: Pinging 198.51.100.254");
    EXPECT_EQ(host_.state.ping.lastOctet, 254);

    // The later address answers first; the listing keeps the address order.
    peer_->Echo("198.51.100.253", 100);
    const Outcome two = Scan("198.51.100.253...254", true);
    EXPECT_EQ(two.lines,
              (Lines{"", "Pinging IP address block range 198.51.100.253 to 198.51.100.254", "",
                     "198.51.100.253 ", "198.51.100.254 ", "", "Received 2 Replies."}));
}

TEST_F(FastScanLab, EscStopsTheSendingAndFinishesWhatIsOut) {
    peer_->Echo("198.51.100.12");
    peer_->Echo("198.51.100.14", 100); // out before Esc: still listed
    peer_->Echo("198.51.100.16");
    // Esc once, while .14 is out.
    host_.onAbortAsked = [this, pressed = false]() mutable {
        if (!pressed && !host_.statusTexts.empty() &&
            host_.statusTexts.back() == " Status: Pinging 198.51.100.14") {
            pressed = true;
            host_.RequestAbort();
        }
    };
    const Outcome out = Scan("198.51.100.10...20", true);
    EXPECT_EQ(out.lines, (Lines{"", "Pinging IP address block range 198.51.100.10 to 198.51.100.20",
                                "", "198.51.100.12  ", "198.51.100.14  ", "",
                                "Terminated by operator at 198.51.100.14",
                                "Received 2 Replies.  (Esc key pressed...incomplete)"}));
    EXPECT_EQ(out.pinged, Addresses(10, 14));
    EXPECT_FALSE(host_.AbortRequested());
}

TEST_F(FastScanLab, RequestsGoOutAtThePaceSetAndTheInputChecksStay) {
    host_.state.ping.fastScanPaceMs = 30;
    const Outcome out = Scan("198.51.100.10...30", true);
    EXPECT_EQ(out.pinged, Addresses(10, 30));
    const std::vector<LabPacket> requests = peer_->EchoRequests();
    ASSERT_EQ(requests.size(), 21u);
    std::vector<double> gaps;
    for (size_t i = 1; i < requests.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(requests[i].received -
                                                                 requests[i - 1].received)
                           .count());
    std::sort(gaps.begin(), gaps.end());
    // Never faster than the pace (the median is free of a late read of the peer's thread).
    EXPECT_GE(gaps[gaps.size() / 2], 27.0);
    EXPECT_LE(gaps[gaps.size() / 2], 45.0);
    const double span =
        std::chrono::duration<double, std::milli>(requests.back().received - requests[0].received)
            .count();
    EXPECT_GE(span, 20 * 30 - 15);
    // Sequence numbers count up from the client's, one per address, with our identifier.
    for (size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].SequenceLowByteFirst(),
                  uint16_t(requests[0].SequenceLowByteFirst() + i));
        EXPECT_EQ(requests[i].IdentifierLowByteFirst(), echo_request::OwnIdentifier());
        EXPECT_TRUE(requests[i].IcmpChecksumValid());
        EXPECT_EQ(requests[i].bytes.size(), 20u + echo_request::kBytes);
    }

    // The range checks are the plain scan's.
    host_.errorBoxes.clear();
    const Outcome refused = Scan("198.51.100.20...10", true);
    EXPECT_TRUE(refused.lines.empty());
    EXPECT_TRUE(refused.pinged.empty());
    EXPECT_EQ(host_.errorBoxes.size(), 1u);
}

// What a raw socket queues for one echo request to which the peer answers with everything
// a network may send back.
std::vector<uint8_t> TypesReceived(bool filtered) {
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    EXPECT_GE(fd, 0);
    if (filtered) {
        EXPECT_TRUE(AttachEchoFilter(fd, echo_request::OwnIdentifier()));
    }
    uint8_t request[echo_request::kBytes];
    echo_request::Build(request, echo_request::OwnIdentifier(), 777, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("198.51.100.30");
    ::sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::vector<uint8_t> types;
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, 300) == 1) {
        uint8_t buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 20)
            types.push_back(buffer[4 * (buffer[0] & 0x0F)]);
    }
    ::close(fd);
    return types;
}

TEST_F(FastScanLab, KernelFilterKeepsOnlyWhatIsAboutOurRequests) {
    peer_->Script("198.51.100.30", {LabPeerAction::UnrelatedEcho(), LabPeerAction::TimestampReply(),
                                    LabPeerAction::OtherSequence(5),
                                    LabPeerAction::Unreachable(1, "203.0.113.200", 10),
                                    LabPeerAction::TimeExceeded("203.0.113.200", 0, 15, 24),
                                    LabPeerAction::Echo(20)});
    EXPECT_EQ(TypesReceived(false), (std::vector<uint8_t>{0, 14, 0, 3, 11, 0}));
    // The short quote of the time-exceeded report holds no identifier: it stays out too.
    EXPECT_EQ(TypesReceived(true), (std::vector<uint8_t>{0, 3, 0}));
}

} // namespace

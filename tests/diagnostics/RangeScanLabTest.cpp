// The range scan in the lab: one echo per address to the scripted peer, with a short scan
// timeout (250 ms unless a case says otherwise).
#include <regex>
#include <string>
#include <vector>

#include "CommandOptions.h"
#include "PingLab.h"
#include "ReplyLines.h"

namespace {

using Lines = std::vector<std::string>;

// Both ends are included, so (10, 20) gives eleven addresses, and a first above last gives none.
std::vector<std::string> Addresses(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i)
        out.push_back("198.51.100." + std::to_string(i));
    return out;
}

std::string Header(int first, int last) {
    return "Pinging IP address block range 198.51.100." + std::to_string(first) +
           " to 198.51.100." + std::to_string(last);
}

using RangeScanLab = PingLab;

TEST_F(RangeScanLab, ElevenAddressesWithTheStatusTextPerAddress) {
    peer_->Echo("198.51.100.12");
    peer_->Echo("198.51.100.15");
    host_.state.ping.soundEffects = true;
    Run("198.51.100.10...20");

    EXPECT_EQ(host_.lines, (Lines{"", Header(10, 20), "", "198.51.100.12  ", "198.51.100.15  ", "",
                                  "Received 2 Replies."}));
    // One echo request per address, in rising order, whether or not it was answered.
    EXPECT_EQ(Pinged(), Addresses(10, 20));
    Lines status;
    for (const auto& a : Addresses(10, 20))
        status.push_back(" Status: Pinging " + a);
    status.push_back(" Local IP address: 203.0.113.254");
    // Each address puts its own status text before it is pinged, and the local address text comes
    // last.
    EXPECT_EQ(host_.statusTexts, status);
    EXPECT_EQ(host_.sounds, std::vector<SoundMode>(2, SoundMode::NoStop));
    // The accepted tail is stored as lastOctet, here 20.
    EXPECT_EQ(host_.state.ping.lastOctet, 20);
    EXPECT_TRUE(host_.errorBoxes.empty());
}

TEST_F(RangeScanLab, AnEmptyTailReusesTheLastAcceptedOctet) {
    // 254 after start-up (a timeout of 0 keeps the long range quick).
    host_.state.ping.scanPingTimeout = 0;
    // The empty tail takes lastOctet, 254 at start-up, so this scans .10 through .254.
    Run("198.51.100.10...");
    // With no wait for answers the scan can end before the peer has read every request.
    peer_->WaitForEchoRequests(245, 3000);
    // The 245 waited for above is .10 through .254 inclusive.
    EXPECT_EQ(host_.lines[1], Header(10, 254));
    EXPECT_EQ(Pinged(), Addresses(10, 254));

    host_.state.ping.scanPingTimeout = 250;
    peer_->Echo("198.51.100.11");
    host_.lines.clear();
    // This run stores 12 as lastOctet; ClearReceived then drops its requests so that Pinged shows
    // only the empty-tail run, which scans .10 to .12 again and uses the singular "Reply".
    Run("198.51.100.10...12");
    peer_->ClearReceived();
    host_.lines.clear();
    Run("198.51.100.10...");
    EXPECT_EQ(host_.lines,
              (Lines{"", Header(10, 12), "", "198.51.100.11  ", "", "Received 1 Reply."}));
    EXPECT_EQ(Pinged(), Addresses(10, 12));
}

TEST_F(RangeScanLab, WholeRangeFromAnyOwnOctetAndItsLastOctetStays) {
    // A timeout of 0 lists nothing, not even the address that answers at once.
    host_.state.ping.scanPingTimeout = 0;
    host_.state.ping.lastOctet = 30;
    peer_->Echo("198.51.100.77");
    // Four dots scan the whole 1 to 254 of the address's network whatever its own last octet, and
    // set lastOctet to 254.
    Run("198.51.100.77....");
    // With no wait for answers the scan can end before the peer has read every request.
    peer_->WaitForEchoRequests(254, 3000);
    EXPECT_EQ(host_.lines, (Lines{"", Header(1, 254), "", "", "Received 0 Replies."}));
    EXPECT_EQ(Pinged(), Addresses(1, 254));
    EXPECT_EQ(host_.state.ping.lastOctet, 254);

    peer_->ClearReceived();
    host_.lines.clear();
    // The empty tail now reads 254, so this scans .250 to .254, five addresses.
    Run("198.51.100.250...");
    peer_->WaitForEchoRequests(5, 3000);
    EXPECT_EQ(Pinged(), Addresses(250, 254));
}

TEST_F(RangeScanLab, HostNameOrAnAddressInetAddrReadsIsScannedInItsNetwork) {
    peer_->Echo("198.51.100.45");
    Run("scan.lab...50"); // scan.lab is 198.51.100.45
    EXPECT_EQ(host_.lines,
              (Lines{"", Header(45, 50), "", "198.51.100.45  ", "", "Received 1 Reply."}));
    EXPECT_EQ(Pinged(), Addresses(45, 50));

    // The resolver knows no "198.51.100.10 " (blank included) but inet_addr reads it.
    peer_->ClearReceived();
    host_.lines.clear();
    Run("198.51.100.10 ...12");
    // Nothing in this test echoes .10 to .12, so the scan lists none, yet it still pings all
    // three.
    EXPECT_EQ(host_.lines, (Lines{"", Header(10, 12), "", "", "Received 0 Replies."}));
    EXPECT_EQ(Pinged(), Addresses(10, 12));
}

TEST_F(RangeScanLab, InputErrorsShowOneBoxAndPingNothing) {
    const std::string numerical = "The ping to Octant must be numerical";
    const std::string range = "The ping to Octant must greater than 0 and less than 255";
    const std::string order = "Ping to Octant cannot be less than the last IP address Octant";
    // A tail too long for an int still gets the range message, four dots with a bad tail are
    // checked the same way, and only the order error changes lastOctet, to the tail 10, since that
    // tail passed its own checks before it was compared with the starting octet 20.
    const struct {
        std::string typed, message;
        int lastOctetAfter;
    } cases[] = {
        {"198.51.100.10...1a", numerical, 30},
        {"198.51.100.10...0", range, 30},
        {"198.51.100.10...255", range, 30},
        {"198.51.100.10...123456789012", range, 30},
        {"198.51.100.10....0", range, 30},
        {"nowhere.lab...x", numerical, 30}, // the box only, no unknown-host line
        {"198.51.100.20...10", order, 10},  // the tail itself was accepted
    };
    for (const auto& c : cases) {
        // Reset for each case, so each expected lastOctet is measured from 30 alone.
        host_.state.ping.lastOctet = 30;
        host_.errorBoxes.clear();
        host_.statusTexts.clear();
        Run(c.typed);
        EXPECT_EQ(host_.errorBoxes, (std::vector<std::pair<std::string, std::string>>{
                                        {"Sondrel Input Error", c.message}}))
            << c.typed;
        EXPECT_EQ(host_.state.ping.lastOctet, c.lastOctetAfter) << c.typed;
        // The status texts were cleared before the run, so the single one left is the local
        // address text and no "Pinging" text was written.
        EXPECT_EQ(host_.statusTexts.size(), 1u) << c.typed << ": no address was pinged";
    }
    EXPECT_TRUE(host_.lines.empty());
    EXPECT_TRUE(Pinged().empty());
}

TEST_F(RangeScanLab, EscAfterTheFifthAddressStopsWithTheTwoStopLines) {
    peer_->Echo("198.51.100.12");
    // Esc once, while .14 is out.
    host_.onAbortAsked = [this, pressed = false]() mutable {
        if (!pressed && !host_.statusTexts.empty() &&
            host_.statusTexts.back() == " Status: Pinging 198.51.100.14") {
            pressed = true;
            host_.RequestAbort();
        }
    };
    Run("198.51.100.10...20");
    // .14 was already sent, so Pinged ends there; the stop lines name it, and this count line says
    // "Replies" even for one.
    EXPECT_EQ(host_.lines, (Lines{"", Header(10, 20), "", "198.51.100.12  ", "",
                                  "Terminated by operator at 198.51.100.14",
                                  "Received 1 Replies.  (Esc key pressed...incomplete)"}));
    EXPECT_EQ(Pinged(), Addresses(10, 14));
    // The abort request is cleared by the time the command ends, so the next command does not
    // start aborted.
    EXPECT_FALSE(host_.AbortRequested());
}

TEST_F(RangeScanLab, LateEchoesAndReportsAreNotListed) {
    peer_->Echo("198.51.100.10");
    // The late echo to .11 reaches the socket that waits for silent .12.
    peer_->Script("198.51.100.11", {LabPeerAction::LateEcho(400)});
    // The reports for .13 and .14 come from another address and are not echo replies, so neither
    // is listed.
    peer_->Script("198.51.100.13", {LabPeerAction::Unreachable(1, "203.0.113.200")});
    peer_->Script("198.51.100.14", {LabPeerAction::TimeExceeded("203.0.113.200")});
    peer_->Echo("198.51.100.15");
    host_.state.ping.soundEffects = true;
    Run("198.51.100.10...15");
    EXPECT_EQ(host_.lines, (Lines{"", Header(10, 15), "", "198.51.100.10  ", "198.51.100.15  ", "",
                                  "Received 2 Replies."}));
    // Only the two listed lines play a sound.
    EXPECT_EQ(host_.sounds, std::vector<SoundMode>(2, SoundMode::NoStop));
}

TEST_F(RangeScanLab, ListedLineFormatsWithTheTwoSwitches) {
    // Through the whole scan once, then each switch setting with exact times.
    peer_->Echo("198.51.100.10");
    peer_->Echo("198.51.100.11");
    host_.state.ping.showReplyTimes = true;
    host_.state.ping.resolveNames = true;
    Run("198.51.100.10...11");
    // Seven lines: blank, header, blank, the two listings, blank and the count.
    ASSERT_EQ(host_.lines.size(), 7u);
    EXPECT_TRUE(std::regex_match(host_.lines[3],
                                 std::regex("198\\.51\\.100\\.10  \t(<1|[0-9]+) ms\tten\\.lab")))
        << host_.lines[3];
    EXPECT_TRUE(
        std::regex_match(host_.lines[4], std::regex("198\\.51\\.100\\.11  \t(<1|[0-9]+) ms\t")))
        << host_.lines[4];

    TReplyStatus answer;
    answer.ByteCount = 72;
    answer.RoundTripMs = 31;
    const struct {
        bool times, names;
        std::string address, line;
    } cases[] = {
        {false, false, "198.51.100.10", "198.51.100.10  "},
        {true, false, "198.51.100.10", "198.51.100.10  \t31 ms"},
        {false, true, "198.51.100.10", "198.51.100.10  \tten.lab"},
        {true, true, "198.51.100.10", "198.51.100.10  \t31 ms\tten.lab"},
        {false, true, "198.51.100.11", "198.51.100.11  \t"},
        {true, true, "198.51.100.111", "198.51.100.111 \t31 ms\t"},
    };
    // Names come from the lab's hosts list: .10 is ten.lab, while .11 and .111 have none, so
    // asking for names leaves a bare trailing tab; .111 is 14 characters and gets one blank to
    // reach 15.
    for (const auto& c : cases) {
        host_.lines.clear();
        PingOptions options;
        options.showReplyTimes = c.times;
        options.resolveNames = c.names;
        EXPECT_TRUE(ListScanReply(host_, options, c.address, 100, answer));
        EXPECT_EQ(host_.lines, Lines{c.line}) << c.times << c.names << " " << c.address;
    }
}

} // namespace

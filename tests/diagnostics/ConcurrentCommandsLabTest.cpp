// Two commands at once in one process, each with its own host and options: a range scan on
// the test's thread, a host ping on a thread of its own (every wait a plain poll). Both share the
// process's echo identifier, so only their sequence numbers keep their answers apart; each must
// write exactly what it writes alone.
#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CommandOptions.h"
#include "PingLab.h"

namespace {

using Lines = std::vector<std::string>;

constexpr char kRange[] = "198.51.100.10...20";
constexpr char kPingTarget[] = "198.51.100.22"; // gamma.lab

struct Outcome {
    Lines lines;
    Lines status;
    PingSummary summary;
};

// Round trips differ from run to run.
Lines WithoutTimes(Lines lines) {
    static const std::regex time("(<1|[0-9]+)ms");
    for (auto& line : lines)
        line = std::regex_replace(line, time, "?ms");
    return lines;
}

void ExpectSameSummary(const PingSummary& together, const PingSummary& alone) {
    EXPECT_EQ(together.outcome, alone.outcome);
    EXPECT_EQ(together.address, alone.address);
    EXPECT_EQ(together.echoes, alone.echoes);
    EXPECT_EQ(together.replies, alone.replies);
    EXPECT_EQ(together.listed, alone.listed);
    EXPECT_EQ(together.lastOctet, alone.lastOctet);
}

class ConcurrentCommandsLab : public PingLab {
protected:
    void SetUp() override {
        PingLab::SetUp();
        if (IsSkipped())
            return;
        peer_->Echo("198.51.100.12");
        peer_->Echo("198.51.100.15");
        peer_->Echo(kPingTarget);
        scanOptions_.scanPingTimeout = 500;
        pingOptions_.hostPingTimeout = 1000;
    }

    // The scan, on this thread.
    Outcome Scan() {
        FakeCommandHost host;
        const PingSummary summary = RunPingCommand(kRange, scanOptions_, host);
        return {host.lines, host.statusTexts, summary};
    }

    // The host ping of gamma.lab, on a thread of its own, into `out`.
    std::thread StartPing(Outcome& out) {
        return std::thread([this, &out] {
            FakeCommandHost host;
            out.summary = RunPingCommand("gamma.lab", pingOptions_, host);
            out.lines = host.lines;
            out.status = host.statusTexts;
        });
    }

    // Sequence numbers of the requests the peer saw, to the ping's target or to the others.
    std::vector<uint16_t> SequencesTo(bool pingTarget) const {
        std::vector<uint16_t> out;
        for (const auto& p : peer_->EchoRequests())
            if ((p.Destination() == kPingTarget) == pingTarget)
                out.push_back(p.SequenceLowByteFirst());
        return out;
    }

    PingOptions scanOptions_;
    PingOptions pingOptions_;
};

// Each request carries a later number than its predecessor (both commands take from the
// process's one count, so the other's requests may come between).
void ExpectCountingUp(const std::vector<uint16_t>& sequences) {
    for (size_t i = 1; i < sequences.size(); ++i) {
        const uint16_t step = uint16_t(sequences[i] - sequences[i - 1]);
        EXPECT_TRUE(step >= 1 && step < 0x8000) << "request " << i << ": " << sequences[i];
    }
}

TEST_F(ConcurrentCommandsLab, RangeScanAndHostPingAtOnceWriteWhatEachWritesAlone) {
    const Outcome scanAlone = Scan();
    Outcome pingAlone;
    StartPing(pingAlone).join();
    // Both see answers, so that an answer taken by the other command would show.
    ASSERT_EQ(scanAlone.summary.listed, 2) << testing::PrintToString(scanAlone.lines);
    ASSERT_EQ(pingAlone.summary.replies, 4) << testing::PrintToString(pingAlone.lines);

    peer_->ClearReceived();
    Outcome pingTogether;
    std::thread ping = StartPing(pingTogether);
    const Outcome scanTogether = Scan();
    ping.join();

    EXPECT_EQ(scanTogether.lines, scanAlone.lines);
    EXPECT_EQ(scanTogether.status, scanAlone.status);
    ExpectSameSummary(scanTogether.summary, scanAlone.summary);
    EXPECT_EQ(WithoutTimes(pingTogether.lines), WithoutTimes(pingAlone.lines));
    EXPECT_EQ(pingTogether.status, pingAlone.status);
    ExpectSameSummary(pingTogether.summary, pingAlone.summary);

    // They did run at once: the ping's requests went out among the scan's.
    const std::vector<LabPacket> requests = peer_->EchoRequests();
    const auto isPing = [](const LabPacket& p) { return p.Destination() == kPingTarget; };
    const auto firstScan = std::find_if_not(requests.begin(), requests.end(), isPing);
    const auto lastScan = std::find_if_not(requests.rbegin(), requests.rend(), isPing).base();
    EXPECT_TRUE(std::any_of(firstScan, lastScan, isPing))
        << "the two commands ran one after another";

    // Each counts up, and no number served both.
    const std::vector<uint16_t> pingNumbers = SequencesTo(true);
    const std::vector<uint16_t> scanNumbers = SequencesTo(false);
    ASSERT_EQ(pingNumbers.size(), 4u);
    ASSERT_EQ(scanNumbers.size(), 11u);
    ExpectCountingUp(pingNumbers);
    ExpectCountingUp(scanNumbers);
    for (const uint16_t n : pingNumbers)
        EXPECT_EQ(std::count(scanNumbers.begin(), scanNumbers.end(), n), 0) << n;
}

} // namespace

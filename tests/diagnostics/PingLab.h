#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "FakeCommandHost.h"
#include "Lab.h"
#include "LabPeer.h"
#include "PingCommand.h"
#include "SequenceSpace.h"
#include "TickCount.h"

// Names of the lab's addresses for the Ping command's tests.
inline const char kPingLabHosts[] = "127.0.0.1\tlocalhost\n"
                                    "198.51.100.21\talpha.lab alias.lab\n"
                                    "198.51.100.22\t198.51.100.22 gamma.lab\n"
                                    "198.51.100.10\tten.lab\n"
                                    "198.51.100.45\tscan.lab\n";

// The sequence number the next command that runs alone puts into its first request.
inline uint16_t NextEchoSequence() {
    return SequenceSpace::Process().Peek();
}

// The Ping command in the lab: a recording window with its run state at the start values and the
// scripted peer for 198.51.100.0/24.
class PingLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::WriteHosts(kPingLabHosts);
        host_.state.ping.scanPingTimeout = 250;
        SetHostPingTimeout(300);
        peer_ = std::make_unique<LabPeer>();
    }
    void TearDown() override { SetTickCountSource({}); }

    // As the timeout dialog does: the value and the window's client.
    void SetHostPingTimeout(int32_t ms) {
        host_.state.ping.hostPingTimeout = ms;
        host_.Icmp().ReceiveTimeout = ms;
    }

    // Types `input` and presses Ping; then checks the state every command leaves behind.
    void Run(const std::string& input) {
        host_.address = input;
        PingBtnClick(host_, host_.state);
        ExpectFinished();
    }

    void ExpectFinished() {
        EXPECT_EQ(host_.busyDepth, 0);
        EXPECT_FALSE(host_.readOnly) << "the input box is writable again";
        EXPECT_EQ(host_.pingEnabled, !host_.address.empty());
        ASSERT_FALSE(host_.statusTexts.empty());
        EXPECT_EQ(host_.statusTexts.back(), " Local IP address: " + host_.localAddress);
        EXPECT_EQ(host_.Icmp().ReceiveTimeout, host_.state.ping.hostPingTimeout);
        EXPECT_TRUE(host_.Icmp().Host.empty()) << "the window's own client pinged";
    }

    // Destinations of the echo requests the peer saw, in order.
    std::vector<std::string> Pinged() const {
        std::vector<std::string> out;
        for (const auto& p : peer_->EchoRequests())
            out.push_back(p.Destination());
        return out;
    }

    // Sequence numbers of the echo requests the peer saw, in order.
    std::vector<uint16_t> Sequences() const {
        std::vector<uint16_t> out;
        for (const auto& p : peer_->EchoRequests())
            out.push_back(p.SequenceLowByteFirst());
        return out;
    }

    FakeCommandHost host_;
    std::unique_ptr<LabPeer> peer_;
};

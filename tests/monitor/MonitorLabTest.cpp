// The monitor against the lab's scripted hosts: one answering, one slow, one silent, one with an
// outage of a few rounds, one over IPv6 and one by name; states and events at the right
// rounds, latency and loss within tolerance, and hosts added, removed and stopped on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "Lab.h"
#include "LabPeer.h"
#include "Monitor.h"

namespace {

constexpr const char* kAnswering = "198.51.100.10";
constexpr const char* kSlow = "198.51.100.11";
constexpr const char* kSilent = "198.51.100.12";
constexpr const char* kOutage = "198.51.100.13";
constexpr const char* kNamed = "answer.lab"; // 198.51.100.14 in /etc/hosts
constexpr const char* kIpv6 = "2001:db8:100::a";
constexpr int kSlowMs = 150;
constexpr int kTtl = 128; // the monitor's requests go out with the default TTL
// The outage host drops these requests (counting from 0): rounds 4 to 9.
constexpr size_t kOutageFirst = 3, kOutageEnd = 9;

class RecordingSink : public MonitorSink {
public:
    void HostAdded(const std::string& host, const std::string& address) override {
        std::lock_guard lock(mutex);
        added[host] = address;
    }
    void HostFailed(const std::string& host, const std::string&) override {
        std::lock_guard lock(mutex);
        failed.push_back(host);
    }
    void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) override {
        std::lock_guard lock(mutex);
        rounds.emplace_back(round, samples);
    }
    void StateChanged(const HistoryEvent& event) override {
        std::lock_guard lock(mutex);
        // Told right after the round whose sample made it.
        events.push_back({event.host, rounds.empty() ? 0 : rounds.back().first, event.to});
    }
    size_t RoundCount() {
        std::lock_guard lock(mutex);
        return rounds.size();
    }

    struct Event {
        std::string host;
        uint64_t round;
        HostState to;
        bool operator==(const Event&) const = default;
    };
    std::mutex mutex; // the tests read while the monitor's thread writes
    std::map<std::string, std::string> added;
    std::vector<std::string> failed;
    std::vector<std::pair<uint64_t, std::vector<MonitorSample>>> rounds;
    std::vector<Event> events;
};

class MonitorLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::WriteHosts("127.0.0.1\tlocalhost\n198.51.100.14\tanswer.lab\n");
        peer_ = std::make_unique<LabPeer>();
        peer_->Echo(kAnswering);
        peer_->Echo(kSlow, kSlowMs);
        peer_->Silent(kSilent);
        peer_->ScriptTtlEach(kOutage, kTtl, [](size_t i) {
            return i >= kOutageFirst && i < kOutageEnd ? LabPeerScript{}
                                                       : LabPeerScript{LabPeerAction::Echo()};
        });
        peer_->Echo("198.51.100.14");
        peer_->Echo(kIpv6);
        options_.intervalMs = 100;
        options_.timeoutMs = 500;
        options_.rules.downAfter = 3;
        options_.rules.upAfter = 2;
    }

    std::unique_ptr<LabPeer> peer_;
    MonitorOptions options_;
};

TEST_F(MonitorLab, StatesAndEventsComeAtTheScriptedRounds) {
    options_.hosts = {kAnswering, kSlow, kSilent, kOutage, kNamed, kIpv6, "nosuch.lab"};
    options_.rounds = 14;
    MonitorControl control;
    RecordingSink sink;
    const MonitorSummary summary = RunMonitor(options_, sink, control);
    EXPECT_EQ(summary.rounds, 14u);
    EXPECT_TRUE(summary.anyAnswered);
    EXPECT_EQ(sink.failed, std::vector<std::string>{"nosuch.lab"});
    EXPECT_EQ(sink.added[kNamed], "198.51.100.14");
    EXPECT_EQ(sink.added[kIpv6], kIpv6);

    // Every round, in order, one sample per resolved host in the order given.
    ASSERT_EQ(sink.rounds.size(), 14u);
    std::map<std::string, std::vector<std::optional<double>>> byHost;
    for (size_t i = 0; i < sink.rounds.size(); ++i) {
        const auto& [round, samples] = sink.rounds[i];
        EXPECT_EQ(round, i + 1);
        ASSERT_EQ(samples.size(), 6u) << round;
        EXPECT_EQ(samples[0].host, kAnswering);
        EXPECT_EQ(samples[5].host, kIpv6);
        for (const auto& s : samples) {
            EXPECT_GT(s.timeMs, 0);
            byHost[s.host].push_back(s.rttMs);
        }
    }
    for (const char* host : {kAnswering, kNamed, kIpv6})
        for (const auto& rtt : byHost[host])
            EXPECT_TRUE(rtt) << host;
    for (const auto& rtt : byHost[kSlow]) {
        ASSERT_TRUE(rtt);
        EXPECT_GE(*rtt, kSlowMs - 5);
        EXPECT_LT(*rtt, kSlowMs + 100);
    }
    for (const auto& rtt : byHost[kSilent])
        EXPECT_FALSE(rtt);
    const auto& outage = byHost[kOutage];
    for (size_t i = 0; i < outage.size(); ++i)
        EXPECT_EQ(outage[i].has_value(), i < kOutageFirst || i >= kOutageEnd) << i;

    using E = RecordingSink::Event;
    const std::vector<E> expected = {
        {kAnswering, 2, HostState::Up}, {kSlow, 2, HostState::Up},    {kOutage, 2, HostState::Up},
        {kNamed, 2, HostState::Up},     {kIpv6, 2, HostState::Up},    {kSilent, 3, HostState::Down},
        {kOutage, 6, HostState::Down},  {kOutage, 11, HostState::Up},
    };
    auto events = sink.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const E& a, const E& b) { return a.round < b.round; });
    EXPECT_EQ(events, expected);

    // A round's requests go out spread over the interval, not in one burst.
    const auto requests = peer_->EchoRequests();
    ASSERT_GE(requests.size(), 6u * 14);
    const auto firstRound = std::vector(requests.begin(), requests.begin() + 6);
    EXPECT_GE(firstRound.back().received - firstRound.front().received,
              std::chrono::milliseconds(50));
}

TEST_F(MonitorLab, HostsAddedAndRemovedWhileRunningAndStopEndsItAtOnce) {
    options_.hosts = {kAnswering, kSilent};
    MonitorControl control;
    RecordingSink sink;
    std::thread monitor([&] { RunMonitor(options_, sink, control); });
    const auto waitRounds = [&](size_t n) {
        for (int i = 0; i < 100 && sink.RoundCount() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    waitRounds(3);
    control.AddHosts({kIpv6, kAnswering}); // the second one is monitored already
    control.RemoveHost(kSilent);
    const size_t changedAt = sink.RoundCount();
    waitRounds(changedAt + 5);
    const auto stopAsked = std::chrono::steady_clock::now();
    control.Stop();
    monitor.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, std::chrono::milliseconds(300));

    // A round started after the change has the answering and the added host only.
    ASSERT_GT(sink.rounds.size(), changedAt + 3);
    const auto& later = sink.rounds.back().second;
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].host, kAnswering);
    EXPECT_EQ(later[1].host, kIpv6);
    EXPECT_TRUE(later[1].rttMs);
}

} // namespace

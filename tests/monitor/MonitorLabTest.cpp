// The monitor against the lab's scripted hosts: one answering, one slow, one silent, one with an
// outage of a few rounds, one over IPv6 and one by name; states and events at the right
// rounds, latency and loss within tolerance, and hosts added, removed and stopped on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "Lab.h"
#include "LabDnsServer.h"
#include "LabPeer.h"
#include "Monitor.h"
#include "RawSocketHelperClient.h"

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
    void HostLookupFailed(const std::string& host, const std::string& message,
                          int64_t retryInMs) override {
        HostFailed(host, message);
        std::lock_guard lock(mutex);
        retries.push_back(retryInMs);
    }
    void Notice(const std::string& message) override {
        std::lock_guard lock(mutex);
        notices.push_back(message);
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
    bool Added(const std::string& host) {
        std::lock_guard lock(mutex);
        return added.count(host) > 0;
    }
    // The samples of `host`, in round order.
    std::vector<MonitorSample> SamplesOf(const std::string& host) {
        std::lock_guard lock(mutex);
        std::vector<MonitorSample> found;
        for (const auto& [round, samples] : rounds)
            for (const auto& s : samples)
                if (s.host == host)
                    found.push_back(s);
        return found;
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
    std::vector<int64_t> retries;
    std::vector<std::string> notices;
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
        options_.rules.holdMs = 0; // the scripted rounds, each change as soon as it shows
    }

    // Runs the monitor on a thread of its own until `done` holds (or 10 s pass), then stops it.
    void RunUntil(RecordingSink& sink, const std::function<bool()>& done) {
        MonitorControl control;
        std::thread monitor([&] { RunMonitor(options_, sink, control); });
        for (int i = 0; i < 200 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        control.Stop();
        monitor.join();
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

// A name whose server takes 1.5 s holds nobody: the address is pinged from the start at its
// pace, the name joins once it resolves, in the place it was given.
TEST_F(MonitorLab, ASlowNameDoesNotHoldTheOtherHosts) {
    LabDnsServer dns(std::chrono::milliseconds(1500));
    dns.Add("slow.lab", "198.51.100.14");
    options_.hosts = {"slow.lab", kAnswering};
    RecordingSink sink;
    const auto start = std::chrono::steady_clock::now();
    RunUntil(sink, [&] { return sink.SamplesOf("slow.lab").size() >= 3; });

    const auto answering = sink.SamplesOf(kAnswering);
    ASSERT_GE(answering.size(), 15u);
    // Every round from the first, one each interval (its place in the round moves once the
    // name joins): no gap behind the lookup.
    for (size_t i = 1; i < answering.size(); ++i)
        EXPECT_LT(answering[i].timeMs - answering[i - 1].timeMs, 200) << i;
    const auto firstRequest = peer_->EchoRequests().front().received;
    EXPECT_LT(firstRequest - start, std::chrono::milliseconds(400));
    const auto slow = sink.SamplesOf("slow.lab");
    ASSERT_GE(slow.size(), 3u);
    EXPECT_EQ(slow.back().address, "198.51.100.14");
    EXPECT_TRUE(slow.back().rttMs);
    EXPECT_GE(slow.front().timeMs - answering.front().timeMs, 1000);
    // Its place is the one it was given: first in each round.
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.rounds.back().second.front().host, "slow.lab");
}

// A name that does not resolve is told, looked up again with a growing wait, and monitored
// once it resolves; meanwhile the other host is pinged as ever.
TEST_F(MonitorLab, AFailingNameIsLookedUpAgainUntilItResolves) {
    LabDnsServer dns(std::chrono::milliseconds(5));
    options_.hosts = {kAnswering, "later.lab"};
    options_.lookupRetryFirstMs = 100;
    options_.lookupRetryMostMs = 400;
    RecordingSink sink;
    bool named = false;
    RunUntil(sink, [&] {
        std::lock_guard lock(sink.mutex);
        if (sink.retries.size() >= 4 && !named) {
            dns.Add("later.lab", "198.51.100.14");
            named = true;
        }
        return named && sink.added.count("later.lab") && sink.rounds.back().second.size() == 2 &&
               sink.rounds.back().second[1].rttMs;
    });
    ASSERT_GE(sink.retries.size(), 4u);
    EXPECT_EQ(sink.retries[0], 100);
    EXPECT_EQ(sink.retries[1], 200);
    EXPECT_EQ(sink.retries[2], 400);
    EXPECT_EQ(sink.retries[3], 400);
    EXPECT_EQ(sink.added["later.lab"], "198.51.100.14");
    EXPECT_FALSE(sink.SamplesOf(kAnswering).empty());
    EXPECT_FALSE(sink.SamplesOf("later.lab").empty());
}

// Without the raw-socket right the probes go through the helper, which the first probe used
// to start inside its own round trip: now the socket is open before the clock starts.
TEST_F(MonitorLab, TheFirstSampleThroughTheHelperIsAsTrueAsTheOthers) {
    RawSocketHelperClient::Instance().Stop();
    RawSocketHelperClient::Instance().SetHelperPath(SONDREL_HELPER_PATH);
    lab::WithoutRawSocketRight noRight;
    options_.hosts = {kAnswering};
    options_.rounds = 9;
    MonitorControl control;
    RecordingSink sink;
    RunMonitor(options_, sink, control);
    EXPECT_GT(RawSocketHelperClient::Instance().HelperPid(), 0) << "the helper was asked";
    RawSocketHelperClient::Instance().Stop();
    std::vector<double> rtts;
    for (const auto& s : sink.SamplesOf(kAnswering)) {
        ASSERT_TRUE(s.rttMs);
        rtts.push_back(*s.rttMs);
    }
    ASSERT_EQ(rtts.size(), 9u);
    std::vector<double> later(rtts.begin() + 1, rtts.end());
    std::nth_element(later.begin(), later.begin() + 4, later.end());
    EXPECT_LT(std::abs(rtts.front() - later[4]), 1.0)
        << "first " << rtts.front() << " ms, median of the others " << later[4] << " ms";
}

// More hosts than the pace lets out in the interval: the rounds run late, which is said once
// and carried by every sample, never hidden.
TEST_F(MonitorLab, LateRoundsAreToldOnceAndMeasured) {
    for (int i = 100; i < 250; ++i)
        options_.hosts.push_back("198.51.100." + std::to_string(i));
    for (const auto& host : options_.hosts)
        peer_->Echo(host);
    options_.rounds = 6;
    MonitorControl control;
    RecordingSink sink;
    RunMonitor(options_, sink, control);
    ASSERT_EQ(sink.rounds.size(), 6u);
    const auto late = std::count_if(sink.notices.begin(), sink.notices.end(), [](const auto& n) {
        return n.find("Rounds are late") != std::string::npos;
    });
    EXPECT_EQ(late, 1);
    // 150 probes at least a millisecond apart take 150 ms of a 100 ms round.
    int64_t latest = 0;
    for (const auto& s : sink.rounds.back().second)
        latest = std::max(latest, s.lateMs);
    EXPECT_GE(latest, 40);
}

} // namespace

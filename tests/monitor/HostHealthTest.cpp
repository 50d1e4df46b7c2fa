// A host's state from its samples, one case per line: each sample is an answer ('A', 10 ms),
// a slow answer ('S', 1000 ms) or a loss ('L'); after each comes the expected state ('?'
// Unknown, 'U' Up, 'D' Down, 'G' Degraded).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "AlertRules.h"

namespace {

char Letter(HostState state) {
    switch (state) {
    case HostState::Up:
        return 'U';
    case HostState::Down:
        return 'D';
    case HostState::Degraded:
        return 'G';
    case HostState::Unknown:
        break;
    }
    return '?';
}

// Down after 3 lost in a row, Up after 2 answers, Degraded over 20% loss or 100 ms average in
// the last 5 samples, cleared at the same thresholds; no hold-down.
AlertRules Rules(int holdSamples = 0, double clearLoss = 20, double clearLatency = 100) {
    AlertRules rules;
    rules.downAfter = 3;
    rules.upAfter = 2;
    rules.degradedLossPercent = 20;
    rules.degradedLatencyMs = 100;
    rules.degradedWindow = 5;
    rules.clearLossPercent = clearLoss;
    rules.clearLatencyMs = clearLatency;
    rules.holdSamples = holdSamples;
    rules.holdMs = 0;
    return rules;
}

struct Case {
    const char* name;
    const char* samples;
    const char* states;
    AlertRules rules = Rules();
};

const Case kCases[] = {
    {"up after enough answers", "AAA", "?UU"},
    {"down after enough losses", "LLLL", "??DD"},
    {"one loss in the window is no degradation", "AALAAAALAA", "?UUUUUUUUU"},
    {"two losses in the window degrade, the third in a row is down", "AALLL", "?UUGD"},
    {"back up after enough answers in a row", "AALLLAA", "?UUGDDU"},
    {"an interrupted recovery stays down", "LLLALAAA", "??DDDDUU"},
    {"the outage's losses do not degrade the recovered host", "ALLLLLAAAA", "???DDDDUUU"},
    {"slow answers degrade", "ASSS", "?GGG"},
    {"degraded until the slow answer leaves the window", "ASAAAAA", "?GGGGGU"},
    {"degraded by loss, then up as the losses leave", "AALALAAAAA", "?UUUGGGUUU"},
    {"a degraded host goes down too", "ASLLL", "?GGGD"},
    // 'M' is a 90 ms answer: over the clearing threshold of 80 ms, under the 100 ms one.
    {"degraded clears only below the lower threshold", "ASMMMMMMAAAA", "?GGGGGGGUUUU",
     Rules(0, 20, 80)},
    {"a host at the threshold is not called degraded", "AMMMMM", "?UUUUU", Rules(0, 20, 80)},
    {"loss clears only below the lower threshold", "AALALAAAAA", "?UUUGGGGGU", Rules(0, 0)},
    {"the first verdict starts no hold", "AASAAAAAAA", "?UGGGGGUUU", Rules(4)},
    {"an outage within the hold-down is not told", "AALLLAAAAA", "?UUGGGGGUU", Rules(4)},
    {"degraded holds for the samples set before it clears", "AAAALLAAAAAA", "?UUUUGGGGGGU",
     Rules(6)},
    {"a held host still goes down once the hold is over", "AALLLLLL", "?UUGGDDD", Rules(2)},
};

TEST(HostHealth, StatesFollowTheRules) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HostHealth health(c.rules);
        std::string states;
        HostState before = HostState::Unknown;
        for (const char* s = c.samples; *s; ++s) {
            std::optional<double> rtt;
            if (*s != 'L')
                rtt = *s == 'S' ? 1000.0 : *s == 'M' ? 90.0 : 10.0;
            const auto change = health.Observe(rtt, 1000 * (s - c.samples));
            // A change is reported exactly when the state moves, from where it was.
            EXPECT_EQ(change.has_value(), health.State() != before) << (s - c.samples);
            if (change) {
                EXPECT_EQ(change->from, before);
                EXPECT_EQ(change->to, health.State());
                EXPECT_FALSE(change->detail.empty());
            }
            before = health.State();
            states += Letter(health.State());
        }
        EXPECT_EQ(states, c.states);
    }
}

TEST(HostHealth, FiguresOverTheWindow) {
    HostHealth health(Rules());
    int64_t timeMs = 0;
    for (const char s : std::string("SLAAAAL"))
        health.Observe(s == 'L' ? std::nullopt : std::optional<double>(s == 'S' ? 1000 : 10),
                       timeMs += 1000);
    // The last five: A A A A L.
    EXPECT_DOUBLE_EQ(health.LossPercent(), 20);
    ASSERT_TRUE(health.AverageMs());
    EXPECT_DOUBLE_EQ(*health.AverageMs(), 10);
}

// Hosts that sit at a threshold, sampled each second for eight minutes with the default
// rules: a latency that wanders between 200 and 900 ms, and a fifth of the probes lost at
// random. Each change holds for the hold-down before the next.
TEST(HostHealth, HostsAtAThresholdChangeAtMostOncePerHoldDown) {
    struct Flapping {
        const char* name;
        std::function<std::optional<double>(std::mt19937&)> sample;
    };
    const std::vector<Flapping> hosts = {
        {"latency 200-900 ms",
         [](std::mt19937& random) {
             return std::optional<double>(std::uniform_real_distribution<>(200, 900)(random));
         }},
        {"20% loss",
         [](std::mt19937& random) {
             return std::bernoulli_distribution(0.2)(random) ? std::nullopt
                                                             : std::optional<double>(15);
         }},
    };
    const AlertRules rules;
    for (const Flapping& host : hosts)
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE(std::string(host.name) + " seed " + std::to_string(seed));
            std::mt19937 random(seed);
            HostHealth health(rules);
            std::vector<int64_t> changes; // after the first verdict
            for (int64_t t = 0; t < 8 * 60 * 1000; t += 1000)
                if (const auto change = health.Observe(host.sample(random), t))
                    if (change->from != HostState::Unknown)
                        changes.push_back(t);
            for (size_t i = 1; i < changes.size(); ++i)
                EXPECT_GE(changes[i] - changes[i - 1], rules.holdMs);
        }
}

} // namespace

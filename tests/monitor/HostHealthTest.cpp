// A host's state from its samples, one case per line: each sample is an answer ('A', 10 ms),
// a slow answer ('S', 1000 ms) or a loss ('L'); after each comes the expected state ('?'
// Unknown, 'U' Up, 'D' Down, 'G' Degraded).
#include <gtest/gtest.h>

#include <string>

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

struct Case {
    const char* name;
    const char* samples;
    const char* states;
};

// Down after 3 lost in a row, Up after 2 answers, Degraded over 20% loss or 100 ms average in
// the last 5 samples.
constexpr AlertRules kRules{3, 2, 20, 100, 5};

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
};

TEST(HostHealth, StatesFollowTheRules) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HostHealth health(kRules);
        std::string states;
        HostState before = HostState::Unknown;
        for (const char* s = c.samples; *s; ++s) {
            std::optional<double> rtt;
            if (*s != 'L')
                rtt = *s == 'S' ? 1000.0 : 10.0;
            const auto change = health.Observe(rtt);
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
    HostHealth health(kRules);
    for (const char s : std::string("SLAAAAL"))
        health.Observe(s == 'L' ? std::nullopt : std::optional<double>(s == 'S' ? 1000 : 10));
    // The last five: A A A A L.
    EXPECT_DOUBLE_EQ(health.LossPercent(), 20);
    ASSERT_TRUE(health.AverageMs());
    EXPECT_DOUBLE_EQ(*health.AverageMs(), 10);
}

} // namespace

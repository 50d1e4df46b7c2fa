/*
 * Drives TIdIPWatch against a FakeAddressSource whose three answers (the name lookup, the
 * default-route address and the first interface address) are set per case. Each test then checks
 * what CheckNow returns, the address the watcher settles on, its online flag and how often
 * OnStatusChanged fires. The parameterised cases cover the order in which those answers are
 * preferred and when a loopback answer leaves the watcher offline. The single tests cover the
 * fresh state, a later check that finds nothing, and a change back to offline. The watcher holds
 * the fake through a shared pointer, so a test can change the fake's fields between checks.
 */
#include <gtest/gtest.h>

#include <memory>

#include "FakeAddressSource.h"
#include "IdIPWatch.h"

namespace {

// One row of the rule table: the fake's three answers, where an empty string means that answer is
// absent, and the address and online state that CheckNow must arrive at; what only names the case.
struct Reading {
    const char* what;
    std::string lookedUp, routeAddress, firstAddress;
    std::string expectAddress;
    bool expectOnline;
};

// Lets gtest print a failing row by its description instead of dumping the struct's bytes.
void PrintTo(const Reading& reading, std::ostream* out) {
    *out << reading.what;
}

class WatchReading : public testing::TestWithParam<Reading> {};

TEST_P(WatchReading, FirstCheck) {
    const Reading& r = GetParam();
    auto source = std::make_shared<FakeAddressSource>();
    source->LookedUp = r.lookedUp;
    source->RouteAddress = r.routeAddress;
    source->FirstAddress = r.firstAddress;
    TIdIPWatch watch(nullptr, source);
    int events = 0;
    bool onlineSeenByHandler = false;
    // The handler records what Online reports from inside the event, so the test can check that
    // the new state is set before the event fires; the sender must be the watcher itself.
    watch.OnStatusChanged = [&](TComponent* sender) {
        EXPECT_EQ(sender, &watch);
        onlineSeenByHandler = watch.Online();
        ++events;
    };

    EXPECT_EQ(watch.CheckNow(), r.expectOnline);
    EXPECT_EQ(watch.LocalAddress(), r.expectAddress);
    EXPECT_EQ(watch.Online(), r.expectOnline);
    // The watcher starts offline, so only a change to online raises the event, once, and
    // the handler already sees the new state.
    EXPECT_EQ(events, r.expectOnline ? 1 : 0);
    EXPECT_EQ(onlineSeenByHandler, r.expectOnline);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, WatchReading,
    testing::Values(Reading{"name resolves to an interface address", "198.51.100.7", "203.0.113.1",
                            "203.0.113.2", "198.51.100.7", true},
                    Reading{"Debian loopback name, default route decides", "127.0.1.1",
                            "203.0.113.1", "203.0.113.2", "203.0.113.1", true},
                    Reading{"loopback name, no default route, first interface", "127.0.1.1", "",
                            "203.0.113.2", "203.0.113.2", true},
                    Reading{"name does not resolve, interface found", "", "", "203.0.113.2",
                            "203.0.113.2", true},
                    Reading{"only loopback: the lookup's answer, offline", "127.0.0.1", "", "",
                            "127.0.0.1", false},
                    Reading{"Debian loopback name and no interface: offline", "127.0.1.1", "", "",
                            "127.0.1.1", false},
                    Reading{"nothing at all: nothing changes", "", "", "", "", false}),
    [](const testing::TestParamInfo<Reading>& info) {
        // Cases are named by index because the descriptions hold spaces and punctuation, which
        // gtest does not allow in test names.
        return "Case" + std::to_string(info.index);
    });

TEST(IdIPWatch, StartsOfflineAndEmpty) {
    TIdIPWatch watch(nullptr, std::make_shared<FakeAddressSource>());
    EXPECT_FALSE(watch.Online());
    EXPECT_EQ(watch.LocalAddress(), "");
    EXPECT_FALSE(watch.Active);
    EXPECT_FALSE(watch.HistoryEnabled);
}

TEST(IdIPWatch, FailedLaterCheckKeepsTheLastReading) {
    auto source = std::make_shared<FakeAddressSource>();
    source->LookedUp = "198.51.100.7";
    TIdIPWatch watch(nullptr, source);
    int events = 0;
    watch.OnStatusChanged = [&](TComponent*) { ++events; };
    ASSERT_TRUE(watch.CheckNow());

    // With nothing resolving and no route or interface address, the check still reports online and
    // keeps the earlier address, and no event fires.
    source->LookedUp.clear(); // the name no longer resolves, and no interface is up
    EXPECT_TRUE(watch.CheckNow());
    EXPECT_EQ(watch.LocalAddress(), "198.51.100.7");
    EXPECT_EQ(events, 1);
}

TEST(IdIPWatch, GoingOfflineRaisesTheEventAgain) {
    auto source = std::make_shared<FakeAddressSource>();
    source->LookedUp = "198.51.100.7";
    TIdIPWatch watch(nullptr, source);
    std::vector<bool> seen;
    watch.OnStatusChanged = [&](TComponent*) { seen.push_back(watch.Online()); };
    watch.CheckNow();
    watch.CheckNow(); // no change: no event
    // A loopback-only answer takes the watcher offline. That is a change, so the event fires a
    // second time, and Online is already false inside it.
    source->LookedUp = "127.0.0.1";
    EXPECT_FALSE(watch.CheckNow());
    EXPECT_EQ(watch.LocalAddress(), "127.0.0.1");
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

} // namespace

/*
 * Tests TIdIPWatch against a FakeAddressSource, whose fixed answers stand in for the system's. The
 * parameterised suite loads one row into the fake, runs a single CheckNow and checks the address,
 * the online flag and how often OnStatusChanged fired. The rows set out the order the watcher is
 * expected to use: a name resolving to a non-loopback address, then the default route, then the
 * first interface, then a global IPv6 address, and last the lookup's loopback answer, which is
 * offline. The last test feeds ChooseGlobalIPv6 text in the layout of /proc/net/if_inet6.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "FakeAddressSource.h"
#include "IdIPWatch.h"

namespace {

// An empty text makes the fake answer nothing for that question. globalIPv6 defaults to empty so
// that the IPv4-only rows can leave it out.
struct Reading {
    const char* what;
    std::string lookedUp, routeAddress, firstAddress;
    std::string expectAddress;
    bool expectOnline;
    std::string globalIPv6 = "";
};

// Makes googletest print the row's description rather than its bytes when a case fails.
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
    source->GlobalIPv6 = r.globalIPv6;
    TIdIPWatch watch(source);
    int events = 0;
    bool onlineSeenByHandler = false;
    // Records Online() from inside the handler, to show that the new state is already set when the
    // event fires.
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
                    Reading{"nothing at all: nothing changes", "", "", "", "", false},
                    Reading{"loopback name and only IPv6: the global address, online", "127.0.1.1",
                            "", "", "2001:db8::10", true, "2001:db8::10"},
                    Reading{"no name and only IPv6", "", "", "", "2001:db8::10", true,
                            "2001:db8::10"},
                    Reading{"an IPv4 interface comes before IPv6", "127.0.1.1", "", "203.0.113.2",
                            "203.0.113.2", true, "2001:db8::10"},
                    Reading{"a resolving name comes before IPv6", "198.51.100.7", "", "",
                            "198.51.100.7", true, "2001:db8::10"}),
    [](const testing::TestParamInfo<Reading>& info) {
        // Names are built from the index because the descriptions contain spaces, which test names
        // cannot.
        return "Case" + std::to_string(info.index);
    });

TEST(IdIPWatch, StartsOfflineAndEmpty) {
    TIdIPWatch watch(std::make_shared<FakeAddressSource>());
    EXPECT_FALSE(watch.Online());
    EXPECT_EQ(watch.LocalAddress(), "");
    EXPECT_FALSE(watch.Active);
    EXPECT_FALSE(watch.HistoryEnabled);
}

// After a good reading, a check that finds nothing leaves the address and the online flag as they
// were. CheckNow still returns true, and no event fires.
TEST(IdIPWatch, FailedLaterCheckKeepsTheLastReading) {
    auto source = std::make_shared<FakeAddressSource>();
    source->LookedUp = "198.51.100.7";
    TIdIPWatch watch(source);
    int events = 0;
    watch.OnStatusChanged = [&](TComponent*) { ++events; };
    ASSERT_TRUE(watch.CheckNow());

    // RouteAddress and FirstAddress were never set, so with LookedUp empty every IPv4 question now
    // goes unanswered.
    source->LookedUp.clear(); // the name no longer resolves, and no interface is up
    EXPECT_TRUE(watch.CheckNow());
    EXPECT_EQ(watch.LocalAddress(), "198.51.100.7");
    EXPECT_EQ(events, 1);
}

TEST(IdIPWatch, GoingOfflineRaisesTheEventAgain) {
    auto source = std::make_shared<FakeAddressSource>();
    source->LookedUp = "198.51.100.7";
    TIdIPWatch watch(source);
    std::vector<bool> seen;
    watch.OnStatusChanged = [&](TComponent*) { seen.push_back(watch.Online()); };
    watch.CheckNow();
    watch.CheckNow(); // no change: no event
    // A loopback answer makes the watcher offline while still showing that address. The event
    // fires a second time, and its handler sees false.
    source->LookedUp = "127.0.0.1";
    EXPECT_FALSE(watch.CheckNow());
    EXPECT_EQ(watch.LocalAddress(), "127.0.0.1");
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// The kernel's list, as /proc/net/if_inet6 gives it: which address the status shows.
TEST(GlobalIPv6, ChoiceFromTheKernelsList) {
    // Each line follows the kernel's layout: the address in 32 hex digits, then the interface
    // index, prefix length, scope, flags and interface name. The variable names say what each line
    // is meant to be.
    const std::string loopback = "00000000000000000000000000000001 01 80 10 80       lo\n";
    const std::string linkLocal = "fe800000000000000000000000000001 02 40 20 80     eth0\n";
    const std::string uniqueLocal = "fd000000000000000000000000000001 02 40 00 80     eth0\n";
    const std::string tentative = "20010db8000000000000000000000001 02 40 00 c0     eth0\n";
    const std::string deprecated = "20010db8000000000000000000000002 02 40 00 a0     eth0\n";
    const std::string temporary = "20010db8000000000000000000000003 02 40 00 01     eth0\n";
    const std::string stable = "20010db8000000000000000000000004 02 40 00 80     eth0\n";
    const std::string otherStable = "20010db8000000000000000000000005 03 40 00 80     eth1\n";
    // eth2 is missing from the up set below, so this address comes from an interface that is down.
    const std::string onDown = "20010db8000000000000000000000006 04 40 00 80     eth2\n";
    // Passed to ChooseGlobalIPv6 so the test decides which interfaces count as up.
    const std::set<std::string> up{"eth0", "eth1"};
    const struct {
        const char* what;
        std::string list;
        std::string shown; // empty: none
    } cases[] = {
        {"nothing", "", ""},
        {"loopback, link-local and tentative do not count", loopback + linkLocal + tentative, ""},
        {"an interface that is down does not count", onDown, ""},
        {"unique local when nothing else", linkLocal + uniqueLocal, "fd00::1"},
        {"global before unique local", uniqueLocal + deprecated, "2001:db8::2"},
        {"preferred before deprecated", deprecated + temporary, "2001:db8::3"},
        {"stable before temporary", temporary + stable, "2001:db8::4"},
        {"then the kernel's order", otherStable + stable, "2001:db8::5"},
        {"a line that is not an address is passed over", "garbage\n" + stable, "2001:db8::4"},
    };
    // value_or("") turns "no choice" into an empty string, which the rows with an empty
    // expectation match.
    for (const auto& c : cases)
        EXPECT_EQ(ChooseGlobalIPv6(c.list, up).value_or(""), c.shown) << c.what;
}

} // namespace

// The system's answers to the watcher, in the lab: private host name, /etc/hosts,
// interfaces and routes.
#include <gtest/gtest.h>

#include <string>

#include "IdIPWatch.h"
#include "Lab.h"

namespace {

using lab::VethPair;

// Each test writes its own /etc/hosts, which either maps the host name set in SetUp or leaves it
// unmapped.
class LocalAddressLab : public testing::Test {
protected:
    void SetUp() override {
        SONDREL_REQUIRE_LAB();
        lab::SetHostName("watch-host");
    }

    // Builds a new watcher with its default source for every reading. This way one reading cannot
    // keep an address from an earlier one, and the state is reported from a single check.
    static std::string Reading(bool& online) {
        TIdIPWatch watch;
        online = watch.CheckNow();
        return watch.LocalAddress();
    }
};

TEST_F(LocalAddressLab, NameOfAnotherAddressIsTakenAsItIs) {
    lab::WriteHosts("127.0.0.1\tlocalhost\n203.0.113.40\twatch-host\n");
    bool online = false;
    EXPECT_EQ(Reading(online), "203.0.113.40");
    EXPECT_TRUE(online);
}

TEST_F(LocalAddressLab, LoopbackNameGivesWayToTheDefaultRouteThenToTheFirstInterface) {
    lab::WriteHosts("127.0.0.1\tlocalhost\n127.0.1.1\twatch-host\n");
    VethPair first("wfirst", "203.0.113.10/24");
    VethPair routed("wroute", "198.51.100.10/24");
    // The default route goes through the second pair, so its address beats the first pair's even
    // though that pair was created earlier.
    lab::Run("ip route add default dev wroute");

    bool online = false;
    EXPECT_EQ(Reading(online), "198.51.100.10");
    EXPECT_TRUE(online);

    // Without the route, the loopback name falls through to the first interface that is up.
    lab::Run("ip route del default");
    EXPECT_EQ(Reading(online), "203.0.113.10");
    EXPECT_TRUE(online);
}

TEST_F(LocalAddressLab, InterfaceThatIsDownDoesNotCount) {
    lab::WriteHosts("127.0.0.1\tlocalhost watch-host\n");
    VethPair veth("wdown", "203.0.113.11/24");
    lab::Run("ip link set wdown down");
    // online starts true, so a false value can only come from CheckNow.
    bool online = true;
    EXPECT_EQ(Reading(online), "127.0.0.1");
    EXPECT_FALSE(online);
}

TEST_F(LocalAddressLab, NameThatDoesNotResolveAndNoInterfaceFindsNothing) {
    lab::WriteHosts("127.0.0.1\tlocalhost\n");
    bool online = true;
    EXPECT_EQ(Reading(online), "");
    EXPECT_FALSE(online);
}

TEST_F(LocalAddressLab, WithoutIPv4TheGlobalIPv6AddressShows) {
    lab::WriteHosts("127.0.0.1\tlocalhost\n127.0.1.1\twatch-host\n");
    VethPair veth("wsix", "2001:db8:6::20/64");
    // preferred_lft 0 makes this address deprecated. nodad on the next two keeps them from being
    // tentative. The expected choice is therefore the preferred global address, ahead of both the
    // deprecated one and the unique local one.
    lab::Run("ip addr change 2001:db8:6::20/64 dev wsix preferred_lft 0");
    lab::Run("ip addr add fd00:6::10/64 dev wsix nodad");
    lab::Run("ip addr add 2001:db8:6::10/64 dev wsix nodad");
    bool online = false;
    // On failure, prints the kernel's list of addresses.
    EXPECT_EQ(Reading(online), "2001:db8:6::10") << lab::Output("cat /proc/net/if_inet6");
    EXPECT_TRUE(online);

    // An IPv4 address, once there, is shown instead.
    VethPair four("wfour", "203.0.113.12/24");
    EXPECT_EQ(Reading(online), "203.0.113.12");
}

} // namespace

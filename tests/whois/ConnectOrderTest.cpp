// The order in which the WHOIS client tries a server's addresses.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IdStreamAddresses.h"

namespace {

using Texts = std::vector<std::string>;

// Resolves each text as a numeric address with port 43 and appends the results in order, giving
// the resolver-ordered list that InterleaveFamilies receives; a text that fails to resolve fails
// the test.
std::vector<IpAddress> Addresses(const Texts& texts) {
    std::vector<IpAddress> addresses;
    for (const auto& text : texts) {
        std::vector<IpAddress> one;
        EXPECT_EQ(ResolveStreamAddresses(text, 43, one), 0) << text;
        addresses.insert(addresses.end(), one.begin(), one.end());
    }
    return addresses;
}

Texts TextsOf(const std::vector<IpAddress>& addresses) {
    Texts texts;
    for (const auto& address : addresses)
        texts.push_back(address.Text());
    return texts;
}

// InterleaveFamilies starts with the family of the first address and then alternates, keeping each
// family's own order; once one family runs out, the rest of the other follows unchanged. For
// example, three IPv6 addresses and then one IPv4 address become v6-1, v4-1, v6-2, v6-3.
TEST(ConnectOrder, FamiliesTakeTurnsFromTheResolversFirst) {
    const struct {
        Texts resolved;
        Texts tried;
    } cases[] = {
        {{}, {}},
        {{"203.0.113.1"}, {"203.0.113.1"}},
        {{"2001:db8::1", "2001:db8::2", "203.0.113.1", "203.0.113.2"},
         {"2001:db8::1", "203.0.113.1", "2001:db8::2", "203.0.113.2"}},
        {{"203.0.113.1", "203.0.113.2", "2001:db8::1"},
         {"203.0.113.1", "2001:db8::1", "203.0.113.2"}},
        {{"2001:db8::1", "2001:db8::2", "2001:db8::3", "203.0.113.1"},
         {"2001:db8::1", "203.0.113.1", "2001:db8::2", "2001:db8::3"}},
        {{"203.0.113.1", "2001:db8::1", "2001:db8::2", "203.0.113.2"},
         {"203.0.113.1", "2001:db8::1", "203.0.113.2", "2001:db8::2"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextsOf(InterleaveFamilies(Addresses(c.resolved))), c.tried)
            << testing::PrintToString(c.resolved);
}

// A numeric literal resolves to exactly one address, here an IPv6 one, and that address carries
// the requested port, not the default WHOIS port.
TEST(ConnectOrder, NumericAddressesCarryThePort) {
    std::vector<IpAddress> addresses;
    ASSERT_EQ(ResolveStreamAddresses("2001:db8::43", 4343, addresses), 0);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].Family(), AF_INET6);
    EXPECT_EQ(addresses[0].Port(), 4343);
    EXPECT_EQ(addresses[0].Text(), "2001:db8::43");
}

} // namespace

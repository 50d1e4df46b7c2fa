// Address blocks as typed queries, bootstrap files and AS records write them.
#include "PrefixText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrefixTextTest, AddressAndLengthWithinTheFamily) {
    const struct {
        std::string text;
        const char* address; // empty: refused
        int length;
    } cases[] = {
        {"198.51.100.0/24", "198.51.100.0", 24},
        {"198.51.100.7/24", "198.51.100.7", 24}, // host bits as written
        {"0.0.0.0/0", "0.0.0.0", 0},
        {"203.0.113.0/32", "203.0.113.0", 32},
        {"2001:db8::/32", "2001:db8::", 32},
        {"2001:db8::/128", "2001:db8::", 128},
        {"::ffff:198.51.100.0/24", "198.51.100.0", 24}, // a mapped address is IPv4
        {"2001:db8::/032", "2001:db8::", 32},
        {"2001:db8::/0032", "", 0}, // at most three digits
        {"198.51.100.0/33", "", 0},
        {"2001:db8::/129", "", 0},
        {"198.51.100.0/", "", 0},
        {"198.51.100.0", "", 0},
        {"/24", "", 0},
        {"198.51.100.0/-1", "", 0},
        {"198.51.100.0/ 24", "", 0},
        {"198.51.100.0/24/", "", 0},
        {"fe80::%lo/64", "", 0}, // a zone names an interface, not a block
        {"198.51.100/24", "", 0},
        {"010.0.0.0/8", "10.0.0.0", 8}, // decimal, as every dotted quad here
        {"example.org/24", "", 0},
        {std::string("198.51.100.0/2\0", 15), "", 0},
    };
    for (const auto& c : cases) {
        const std::optional<AddressPrefix> prefix = ReadPrefix(c.text);
        EXPECT_EQ(prefix.has_value(), *c.address != '\0') << c.text;
        if (!prefix)
            continue;
        EXPECT_EQ(prefix->address.Text(), c.address) << c.text;
        EXPECT_EQ(prefix->length, c.length) << c.text;
    }
}

} // namespace

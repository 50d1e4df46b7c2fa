/*
 * These tests fix the behaviour of the address classifiers and of IP literal parsing through
 * tables of input and expected result. The three classifiers each run as a parameterised suite
 * with one test per case, and a failure prints its input with control bytes escaped. Literal
 * parsing is checked by normalised text, with an empty string standing for rejection. Family-aware
 * resolution and host comparison are then checked on literals only.
 */
#include "AddressHelpers.h"
#include "AddressLiteral.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {
using Case = std::pair<std::string, bool>;

// Bytes below 32 are written as \x followed by the decimal value (std::to_string), so a NUL shows
// as \x0 and a tab as \x9. The whole result is wrapped in quotes.
std::string Shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        out += c < 32 ? "\\x" + std::to_string(c) : std::string(1, char(c));
    return "\"" + out + "\"";
}

class IsDottedQuadTest : public testing::TestWithParam<Case> {};

TEST_P(IsDottedQuadTest, Classifies) {
    EXPECT_EQ(IsDottedQuad(GetParam().first), GetParam().second) << Shown(GetParam().first);
}

// Under these rows, the first and last parts must lie in 1..254, inner parts may be digits of any
// length, and extra trailing parts or dots are accepted. The NUL row is built with an explicit
// length of 8, so the string keeps its NUL instead of ending at it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsDottedQuadTest,
    testing::Values(Case{"192.168.0.1", true}, Case{"01.2.3.004", true}, Case{"1.999.3.4", true},
                    Case{"1.2.3.4.5", true}, Case{"1.2.3.4.", true}, Case{"1.2.3.4..", true},
                    Case{"254.0.0.254", true}, Case{"0001.99999999999999999999.3.1", true},
                    Case{"0.1.2.3", false}, Case{"300.1.1.1", false}, Case{"1.2.3.0", false},
                    Case{"255.1.1.1", false}, Case{"1.2.3.255", false}, Case{"1.2.3", false},
                    Case{"1..2.3", false}, Case{"1.2.3.4a", false}, Case{"1.2.3.4:80", false},
                    Case{"", false}, Case{"1.2.3.", false}, Case{".1.2.3.4", false},
                    Case{"....", false}, Case{"1.2.3.4 ", false}, Case{"a.b.c.d", false},
                    Case{std::string("1.2.3.4\0", 8), false},
                    // Values that wrap to 1 in 32 or 64 bits are still out of range.
                    Case{"4294967297.1.1.1", false}, Case{"1.1.1.18446744073709551617", false},
                    Case{"1.1.1." + std::string(5000, '9'), false}));

class IsAllDigitsTest : public testing::TestWithParam<Case> {};

TEST_P(IsAllDigitsTest, Classifies) {
    EXPECT_EQ(IsAllDigits(GetParam().first), GetParam().second) << Shown(GetParam().first);
}

// The empty string counts as all digits, and there is no range limit, so 2147483648 passes. Signs,
// spaces and multibyte bytes fail.
INSTANTIATE_TEST_SUITE_P(Cases, IsAllDigitsTest,
                         testing::Values(Case{"", true}, Case{"0", true}, Case{"0005000", true},
                                         Case{"2147483648", true}, Case{"12a", false},
                                         Case{" 1", false}, Case{"-1", false}, Case{"+1", false},
                                         Case{"1.5", false}, Case{"\xd9\xa1", false}));

class IsInetAddressTest : public testing::TestWithParam<Case> {};

TEST_P(IsInetAddressTest, FollowsInetAddr) {
    EXPECT_EQ(IsInetAddress(GetParam().first), GetParam().second) << Shown(GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsInetAddressTest,
                         testing::Values(Case{"10.0.0.1", true}, Case{"010.1.1.1", true},
                                         Case{"0x7f.1", true}, Case{"2130706433", true},
                                         Case{"127.1", true}, Case{"10.1.2", true},
                                         Case{"0.0.0.0", true}, Case{"255.255.255.254", true},
                                         Case{"255.255.255.255", false}, Case{"0xffffffff", false},
                                         Case{"", false}, Case{"host.example", false},
                                         Case{"256.1.1.1", false}, Case{"08.1.1.1", false},
                                         Case{"1.2.3.4.5", false}));

TEST(IpLiteralTest, ReadsBracketsZonesAndMappedAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"2001:db8::5", "2001:db8::5"},
        {"[2001:db8::5]", "2001:db8::5"},
        {"2001:DB8:0:0:0:0:0:5", "2001:db8::5"},
        {"::1", "::1"},
        {"fe80::1%lo", "fe80::1%lo"},
        {"[fe80::1%1]", "fe80::1%lo"},
        {"::ffff:198.51.100.5", "198.51.100.5"},
        {"[::ffff:198.51.100.5]", "198.51.100.5"},
        {"198.51.100.5", "198.51.100.5"},
        {"2001:db8::5%lo", ""},    // a zone only for link-local addresses
        {"fe80::1%nosuchif0", ""}, // an interface that does not exist
        {"fe80::1%", ""},
        {"[2001:db8::5", ""},
        {"2001:db8::5]", ""},
        {"[[2001:db8::5]]", ""},
        {"2001:db8:::5", ""},
        {"2001:db8::g", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"::ffff:198.51.100.5%lo", ""},
        {"host.example", ""},
        {"198.51.100", ""},
        {"", ""},
    };
    // A rejected literal compares as the empty string. Accepted ones are checked in normalised
    // form: lowercase, compressed, a numeric zone shown by its interface name, and a mapped
    // address shown as plain IPv4.
    for (const auto& [text, expected] : cases) {
        IpAddress address;
        const bool read = ParseIpLiteral(text, address);
        EXPECT_EQ(read ? address.Text() : "", expected) << text;
    }
    EXPECT_TRUE(LooksLikeIPv6Literal("[::1]"));
    EXPECT_TRUE(LooksLikeIPv6Literal("::ffff:198.51.100.5"));
    EXPECT_FALSE(LooksLikeIPv6Literal("198.51.100.5"));
}

TEST(IpLiteralTest, ResolvingLiteralsHonoursTheFamilyAsked) {
    using F = AddressFamilyChoice;
    // Literals are taken as they stand, with no lookup, so a family the literal cannot satisfy
    // yields an empty string. A mapped address counts as IPv4.
    EXPECT_EQ(ResolveToAddressText("[2001:db8::5]", F::PreferIPv4), "2001:db8::5");
    EXPECT_EQ(ResolveToAddressText("2001:db8::5", F::IPv6Only), "2001:db8::5");
    EXPECT_EQ(ResolveToAddressText("2001:db8::5", F::IPv4Only), "");
    EXPECT_EQ(ResolveToAddressText("198.51.100.5", F::IPv6Only), "");
    EXPECT_EQ(ResolveToAddressText("::ffff:198.51.100.5", F::PreferIPv4), "198.51.100.5");
    // The comparison ignores a zone and letter case, but never equates different hosts, even
    // across a mapped form.
    EXPECT_TRUE(SameHostAddress("fe80::1%lo", "fe80::1"));
    EXPECT_TRUE(SameHostAddress("2001:db8::5", "2001:DB8::5"));
    EXPECT_FALSE(SameHostAddress("2001:db8::5", "2001:db8::6"));
    EXPECT_FALSE(SameHostAddress("198.51.100.5", "::ffff:198.51.100.6"));
}
} // namespace

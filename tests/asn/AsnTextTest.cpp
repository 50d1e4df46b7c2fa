// The TXT records of the AS lookups as a hostile name server may send them, and the names
// the lookups ask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AddressLiteral.h"
#include "AsnText.h"
#include "IpAddress.h"

namespace {

// One row of the origin-record table: a label for failure messages, the TXT text, and the numbers
// and prefix expected. An empty numbers list means the record must be refused, and then the prefix
// is not compared.
struct OriginCase {
    const char* what;
    std::string text;
    std::vector<uint32_t> numbers; // empty: not read
    std::string prefix;
};

// AS 0 and any number past 4294967295 are refused, and so is the whole record when the prefix
// lacks a length, has a length over 32, holds a control byte, or runs past 2000 characters. A
// repeated AS is kept once, in the order first seen.
TEST(AsnText, OriginRecords) {
    const std::vector<OriginCase> cases = {
        {"usual", "64500 | 203.0.113.0/24 | ZZ | lab | 2020-01-01", {64500}, "203.0.113.0/24"},
        {"several ASes, a repeat",
         "64500 64501  64500 | 203.0.113.0/24 | ZZ",
         {64500, 64501},
         "203.0.113.0/24"},
        {"IPv6, no blanks", "64502|2001:db8::/32|ZZ|lab|2020-01-01", {64502}, "2001:db8::/32"},
        {"32-bit AS", "4294967295 | 198.51.100.0/24", {4294967295u}, "198.51.100.0/24"},
        {"AS beyond 32 bits", "4294967296 | 198.51.100.0/24", {}, ""},
        {"AS 0", "0 | 198.51.100.0/24", {}, ""},
        {"non-digits", "AS64500 | 203.0.113.0/24", {}, ""},
        {"sign", "-64500 | 203.0.113.0/24", {}, ""},
        {"no prefix", "64500", {}, ""},
        {"prefix without length", "64500 | 203.0.113.0", {}, ""},
        {"prefix too long", "64500 | 203.0.113.0/33", {}, ""},
        {"prefix is junk", "64500 | <script>/24", {}, ""},
        {"empty", "", {}, ""},
        {"bars only", "|||", {}, ""},
        {"control character in the numbers",
         std::string("645\x01"
                     "00 | 203.0.113.0/24"),
         {},
         ""},
        {"overlong", "64500 | 203.0.113.0/24 | " + std::string(2000, 'x'), {}, ""},
    };
    for (const auto& c : cases) {
        const auto origin = ParseOriginTxt(c.text);
        // Refusal rows carry no numbers, so the optional result must be empty and nothing else is
        // checked.
        if (c.numbers.empty()) {
            EXPECT_FALSE(origin) << c.what;
            continue;
        }
        ASSERT_TRUE(origin) << c.what;
        EXPECT_EQ(origin->numbers, c.numbers) << c.what;
        EXPECT_EQ(origin->prefix, c.prefix) << c.what;
    }
    // Numbers beyond the cap are dropped, the record still reads.
    std::string many;
    // Forty numbers, 64501 to 64540, each followed by a blank. The list is cut to kMaxAsnNumbers
    // and the record is not refused.
    for (int i = 1; i <= 40; ++i)
        many += std::to_string(64500 + i) + " ";
    const auto origin = ParseOriginTxt(many + "| 203.0.113.0/24");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->numbers.size(), kMaxAsnNumbers);
}

// Names are read against the AS asked, 64500. A record for another AS, fewer than five fields or a
// non-digit number all give an empty name. The name is everything after the fourth bar, bars
// included, with control bytes removed, so "\x1b[31mRED\x07 NET\r\n" gives "[31mRED NET".
TEST(AsnText, NameRecords) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"usual", "64500 | ZZ | lab | 2020-01-01 | LAB-NET Example Lab Network, ZZ",
         "LAB-NET Example Lab Network, ZZ"},
        {"bar inside the name", "64500 | ZZ | lab | 2020-01-01 | A|B Net", "A|B Net"},
        {"controls dropped", std::string("64500|ZZ|lab|x|\x1b[31mRED\x07 NET\r\n"), "[31mRED NET"},
        {"another AS", "64501 | ZZ | lab | 2020-01-01 | OTHER", ""},
        {"too few fields", "64500 | ZZ | LAB-NET", ""},
        {"junk number", "x64500 | ZZ | lab | 2020-01-01 | LAB-NET", ""},
        {"overlong record", "64500 | ZZ | lab | 2020 | " + std::string(2000, 'N'), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAsNameTxt(c.text, 64500), c.name) << c.what;

    // A long name is cut, never inside a UTF-8 character.
    const std::string name =
        ParseAsNameTxt("64500|ZZ|lab|x|" + std::string(95, 'A') + "\xc3\xa9zz", 64500);
    // Only the 95 letters remain: the two-byte é and the "zz" after it are dropped whole, never
    // leaving half of é.
    EXPECT_EQ(name, std::string(95, 'A'));
}

// With no number the label is empty. With a number but no name it is "AS" plus the number. A name
// adds only its first blank-separated word, so "LAB-NET Example Lab Network, ZZ" becomes "AS64500
// LAB-NET".
TEST(AsnText, LabelShowsTheHandle) {
    AsnInfo info;
    EXPECT_EQ(info.Label(), "");
    info.number = 64500;
    EXPECT_EQ(info.Label(), "AS64500");
    info.name = "LAB-NET Example Lab Network, ZZ";
    EXPECT_EQ(info.Label(), "AS64500 LAB-NET");
}

// Default zones are the public cymru ones. An IPv4 name reverses the four octets. An IPv6 name
// reverses all 32 nibbles, with each group's leading zeros written out.
TEST(AsnText, QueryNames) {
    const AsnZones zones;
    IpAddress address;
    ASSERT_TRUE(ParseIpLiteral("203.0.113.6", address));
    EXPECT_EQ(OriginQueryName(address, zones), "6.113.0.203.origin.asn.cymru.com");
    ASSERT_TRUE(ParseIpLiteral("2001:db8:113:1::2", address));
    EXPECT_EQ(
        OriginQueryName(address, zones),
        "2.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1.0.0.0.3.1.1.0.8.b.d.0.1.0.0.2.origin6.asn.cymru.com");
    EXPECT_EQ(AsNameQueryName(64500, zones), "AS64500.asn.cymru.com");

    AsnZones mine;
    EXPECT_TRUE(ParseAsnZones("o.lab,o6.lab,n.lab", mine));
    EXPECT_EQ(mine, (AsnZones{"o.lab", "o6.lab", "n.lab"}));
    // Exactly three names are needed, none empty, none with a blank, none starting with a dot.
    for (const char* bad : {"", "o.lab,o6.lab", "o.lab,o6.lab,n.lab,x", "o.lab,,n.lab", "a b,c,d",
                            "o.lab,o6.lab,.n"}) {
        EXPECT_FALSE(ParseAsnZones(bad, mine)) << bad;
        // A refused string leaves the zones from the last good parse untouched.
        EXPECT_EQ(mine, (AsnZones{"o.lab", "o6.lab", "n.lab"})) << bad;
    }
}

TEST(AsnText, PrivateAddressesAreNotAsked) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"10.1.2.3", true},      {"172.16.0.1", true},   {"172.32.0.1", false},
        {"192.168.1.1", true},   {"127.0.0.1", true},    {"169.254.1.1", true},
        {"100.64.0.1", true},    {"224.0.0.1", true},    {"203.0.113.6", false},
        {"198.51.100.7", false}, {"100.128.0.1", false}, {"::1", true},
        {"fe80::1", true},       {"fd00::1", true},      {"fc00::1", true},
        {"ff02::1", true},       {"2001:db8::1", false},
    };
    for (const auto& [text, skipped] : cases) {
        IpAddress address;
        ASSERT_TRUE(ParseIpLiteral(text, address)) << text;
        EXPECT_EQ(SkipsAsnLookup(address), skipped) << text;
    }
}

} // namespace

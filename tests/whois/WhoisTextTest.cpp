/*
 * Unit tests for the text helpers of the WHOIS command. SplitWhoisAnswer turns a raw answer into
 * lines, and RemoveLeadingEmptyLines trims the front of that list. NormaliseWhoisQuery turns typed
 * text into the single line sent to the server, and IsIPv6Address decides which texts count as
 * bare IPv6 addresses. Each helper is checked against a table of inputs and exact outputs.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "WhoisAnswer.h"
#include "WhoisQueryText.h"

namespace {

using Lines = std::vector<std::string_view>;

// CR LF, a lone LF and a lone CR each end one line, but LF followed by CR is two ends, not a pair.
// A final line without an end still counts. Text before the first NUL is kept and everything from
// the NUL on is dropped, so "\0a" gives no lines at all.
TEST(WhoisAnswerSplit, LineEndsAndNul) {
    using namespace std::string_literals;
    const struct {
        std::string answer;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then a lone CR: two line ends
        {"a\r\r\nb", {"a", "", "b"}},
        {"last line without end", {"last line without end"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"a\r\nb\0c\r\nd"s, {"a", "b"}},
        {"\0a"s, {}},
        {"  \t \r\n", {"  \t "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitWhoisAnswer(c.answer), c.lines) << testing::PrintToString(c.answer);
}

// Only empty lines at the front are removed; a line of spaces counts as content and stops the
// removal, and a list of nothing but empty lines ends up empty.
TEST(WhoisAnswerSplit, LeadingEmptyLinesGoBlanksStay) {
    Lines lines{"", "", " ", "", "x", ""};
    RemoveLeadingEmptyLines(lines);
    EXPECT_EQ(lines, (Lines{" ", "", "x", ""}));
    Lines empty{"", ""};
    RemoveLeadingEmptyLines(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(WhoisQueryText, Normalising) {
    const struct {
        std::string typed;
        std::string sent;
    } cases[] = {
        {"HTTP://WWW.Example.COM ", "example.com"},
        {"\t example.com\r\n", "example.com"},
        {"www.example.com", "example.com"},
        {"https://www.example.com", "example.com"},
        {"ftp://example.com", "example.com"},
        {"http://http://example.com", "http://example.com"}, // one scheme only
        {"www.www.example.com", "www.example.com"},          // one "www." only
        {"mywww.example.com", "mywww.example.com"},
        {"a.www.example.com", "a.www.example.com"},
        {"example.com/http://x", "example.com/http://x"},
        {"://example.com", "://example.com"},
        {"1http://example.com", "1http://example.com"}, // not a scheme: starts with a digit
        {"192.0.2.1", "192.0.2.1"},
        {"\xC9X.COM", "\xc9x.com"}, // only A to Z change case
        {"   ", ""},
        {"\r\nexample.com \r\nhelp\r\n", "example.com"}, // never a second line to the server
        {"example.com\rx", "example.com"},
        {" [2001:DB8::1] ", "2001:db8::1"},           // brackets of an IPv6 address go
        {"[example.com]", "[example.com]"},           // not an address: stays
        {"[2001:db8::1%eth0]", "[2001:db8::1%eth0]"}, // a zone means nothing to a registry
        {"http://[2001:db8::1]/", "[2001:db8::1]/"},  // a path stays, as for a quad
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseWhoisQuery(c.typed), c.sent) << '"' << c.typed << '"';
}

// Only bare addresses pass, including the IPv4-mapped and fully written forms. Brackets, a zone
// suffix, a triple colon, an IPv4 quad, a non-hex digit and an embedded NUL all fail.
TEST(WhoisQueryText, IPv6Addresses) {
    using namespace std::string_literals;
    for (const std::string text : {"2001:db8::1", "::1", "::", "::ffff:198.51.100.1",
                                   "2001:0db8:0000:0000:0000:0000:0000:0001"})
        EXPECT_TRUE(IsIPv6Address(text)) << text;
    for (const std::string& text :
         {""s, "[2001:db8::1]"s, "2001:db8::1%eth0"s, "2001:db8:::1"s, "198.51.100.1"s,
          "example.com"s, "2001:db8::g"s, "2001:db8::1\0x"s})
        EXPECT_FALSE(IsIPv6Address(text)) << testing::PrintToString(text);
}

} // namespace

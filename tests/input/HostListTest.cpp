// Lists of hosts typed into the monitor window's box or given to the console's monitor.
#include "HostList.h"

#include <gtest/gtest.h>

namespace {

// Blanks, tabs, commas, semicolons and line breaks (CR LF included) all separate hosts. Empty
// pieces vanish, and a repeat keeps only its first place. Brackets, zones and colons pass through
// untouched.
TEST(HostListTest, SplitsOnBlanksCommasSemicolonsAndLineBreaksOnce) {
    const struct {
        const char* typed;
        std::vector<std::string> hosts;
    } cases[] = {
        {"a.lab", {"a.lab"}},
        {" a.lab, 198.51.100.1 ,2001:db8::1\n b.lab\r\n",
         {"a.lab", "198.51.100.1", "2001:db8::1", "b.lab"}},
        {"a.lab,,a.lab\tb.lab", {"a.lab", "b.lab"}},
        {"a.lab;b.lab; c.lab;", {"a.lab", "b.lab", "c.lab"}},
        {"[2001:db8::1]%x,fe80::1%lo", {"[2001:db8::1]%x", "fe80::1%lo"}}, // read later
        {" , ", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitHostList(c.typed), c.hosts) << c.typed;
}

// AddHostList appends to the same vector on each call and skips hosts already present. The three
// arguments therefore give three hosts in first-seen order.
TEST(HostListTest, ListsFromSeveralArgumentsStayFreeOfRepeats) {
    std::vector<std::string> hosts;
    for (const char* arg : {"a.lab,b.lab", "b.lab", "c.lab;a.lab"})
        AddHostList(arg, hosts);
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.lab", "b.lab", "c.lab"}));
}

} // namespace

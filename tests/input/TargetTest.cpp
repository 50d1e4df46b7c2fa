// The target of a command as typed: its three forms by their dots, and the literal read at
// once from the host part (a name stays unread until it is looked up).
#include "Target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TargetTest, FormsByTheirDotsAndTheLiteralOfTheHostPart) {
    const struct {
        std::string input, hostPart, tail;
        Target::Form form;
        std::string address; // the literal as the lines show it; empty for none
        bool spelledAsIPv6;
    } cases[] = {
        {"host.lab", "host.lab", "", Target::Form::Host, "", false},
        {"1.2.3.4", "1.2.3.4", "", Target::Form::Host, "1.2.3.4", false},
        {"1.2.3.10...20", "1.2.3.10", "20", Target::Form::Range, "1.2.3.10", false},
        {"1.2.3.10...", "1.2.3.10", "", Target::Form::Range, "1.2.3.10", false},
        {"1.2.3.77....", "1.2.3.77", "", Target::Form::WholeRange, "1.2.3.77", false},
        {"1.2.3.77....9", "1.2.3.77", "9", Target::Form::WholeRange, "1.2.3.77", false},
        {"1.2.3.77.....", "1.2.3.77", ".", Target::Form::WholeRange, "1.2.3.77", false},
        {"a...b....c", "a...b", "c", Target::Form::WholeRange, "", false}, // cut at "...."
        {"...5", "", "5", Target::Form::Range, "", false},
        {"", "", "", Target::Form::Host, "", false},
        // The resolver's numeric forms are addresses already: no lookup changes them.
        {"0x7f.1", "0x7f.1", "", Target::Form::Host, "127.0.0.1", false},
        {"010.0.0.1", "010.0.0.1", "", Target::Form::Host, "8.0.0.1", false},
        {"198.51.100.1 x", "198.51.100.1 x", "", Target::Form::Host, "", false},
        {"2001:db8::1", "2001:db8::1", "", Target::Form::Host, "2001:db8::1", true},
        {"[2001:DB8::1]", "[2001:DB8::1]", "", Target::Form::Host, "2001:db8::1", true},
        {"::ffff:198.51.100.5", "::ffff:198.51.100.5", "", Target::Form::Host, "198.51.100.5",
         true},
        {"2001:db8::1%lo", "2001:db8::1%lo", "", Target::Form::Host, "", false}, // no zone
        {"2001:db8::g", "2001:db8::g", "", Target::Form::Host, "", false},
    };
    for (const auto& c : cases) {
        const Target t = ReadTarget(c.input);
        EXPECT_EQ(t.hostPart, c.hostPart) << c.input;
        EXPECT_EQ(t.rangeTail, c.tail) << c.input;
        EXPECT_EQ(t.form, c.form) << c.input;
        EXPECT_EQ(t.IsRange(), c.form != Target::Form::Host) << c.input;
        EXPECT_EQ(t.address.Text(), c.address) << c.input;
        EXPECT_EQ(t.spelledAsIPv6, c.spelledAsIPv6) << c.input;
        EXPECT_EQ(t.error, 0) << c.input;
    }
}

TEST(TargetTest, HostTargetsKeepTheirDots) {
    const Target t = ReadHostTarget("198.51.100.1...5");
    EXPECT_FALSE(t.IsRange());
    EXPECT_EQ(t.hostPart, "198.51.100.1...5");
    EXPECT_FALSE(t.address.IsSet());
}

// A literal is not looked up again: it stands for itself unless its family is refused.
TEST(TargetTest, ResolvingALiteralTakesItAsReadOrRefusesItsFamily) {
    const struct {
        const char* input;
        AddressFamilyChoice choice;
        const char* address; // empty: refused
    } cases[] = {
        {"0x7f.1", AddressFamilyChoice::PreferIPv4, "127.0.0.1"},
        {"198.51.100.1", AddressFamilyChoice::IPv4Only, "198.51.100.1"},
        {"198.51.100.1", AddressFamilyChoice::IPv6Only, ""},
        {"2001:db8::1", AddressFamilyChoice::IPv4Only, ""},
        {"[2001:db8::1]", AddressFamilyChoice::IPv6Only, "2001:db8::1"},
    };
    for (const auto& c : cases) {
        Target t = ReadTarget(c.input);
        const int error = ResolveTarget(t, c.choice);
        EXPECT_EQ(t.address.Text(), c.address) << c.input;
        EXPECT_EQ(error == 0, *c.address != '\0') << c.input;
        EXPECT_EQ(t.error, error) << c.input;
    }
}

} // namespace

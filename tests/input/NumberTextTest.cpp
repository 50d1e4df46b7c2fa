// Whole numbers as typed into options and boxes: digits only, within the caller's bounds.
#include "NumberText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row reads one text four ways: ReadWholeNumber within 1..60000, ReadPort with its default
// floor (refuses "0"), ReadPort with floor 0, and ReadCount. ReadCount accepts 999,999,999 but not
// 1,000,000,000. Only ASCII digits count, so a sign, blank, hex prefix, exponent, digit of another
// script or embedded NUL is refused.
TEST(NumberTextTest, WholeNumbersPortsAndCounts) {
    // No reader accepts a negative value, so -1 cannot collide with a real result.
    constexpr int64_t kNone = -1;
    const struct {
        std::string text;
        int64_t whole;   // ReadWholeNumber(text, 1, 60000)
        int64_t port;    // ReadPort(text)
        int64_t anyPort; // ReadPort(text, 0)
        int64_t count;   // ReadCount(text)
    } cases[] = {
        {"1", 1, 1, 1, 1},
        {"0", kNone, kNone, 0, kNone},
        {"000", kNone, kNone, 0, kNone},
        {"60000", 60000, 60000, 60000, 60000},
        {"60001", kNone, 60001, 60001, 60001},
        {"65535", kNone, 65535, 65535, 65535},
        {"65536", kNone, kNone, kNone, 65536},
        {"00000000000000000000443", 443, 443, 443, 443}, // leading zeros cost nothing
        {"999999999", kNone, kNone, kNone, 999'999'999},
        {"1000000000", kNone, kNone, kNone, kNone},
        {"99999999999999999999999", kNone, kNone, kNone, kNone}, // no overflow
        {"", kNone, kNone, kNone, kNone},
        {"+5", kNone, kNone, kNone, kNone},
        {"-5", kNone, kNone, kNone, kNone},
        {" 5", kNone, kNone, kNone, kNone},
        {"5 ", kNone, kNone, kNone, kNone},
        {"0x10", kNone, kNone, kNone, kNone},
        {"1e3", kNone, kNone, kNone, kNone},
        {"٣", kNone, kNone, kNone, kNone}, // a digit of another script
        {std::string("5\0", 2), kNone, kNone, kNone, kNone},
    };
    // The generic lambda accepts whatever optional each reader returns and widens it to int64_t,
    // so all four columns compare alike.
    auto value = [](const auto& read) { return read ? int64_t(*read) : kNone; };
    for (const auto& c : cases) {
        EXPECT_EQ(value(ReadWholeNumber(c.text, 1, 60000)), c.whole) << c.text;
        EXPECT_EQ(value(ReadPort(c.text)), c.port) << c.text;
        EXPECT_EQ(value(ReadPort(c.text, 0)), c.anyPort) << c.text;
        EXPECT_EQ(value(ReadCount(c.text)), c.count) << c.text;
    }
}

// ReadDecimal takes at most three decimals and at least one digit after a point: "1." is refused
// and ".25" is read. The value must not exceed the bound. "0000012" is refused although its value
// is within the bound.
TEST(NumberTextTest, DecimalsWithinABound) {
    const struct {
        std::string text;
        double value; // ReadDecimal(text, 100); -1 when refused
    } cases[] = {
        {"0", 0},        {"12", 12},       {"12.5", 12.5}, {".25", 0.25}, {"100", 100},
        {"100.001", -1}, {"0.125", 0.125}, {"1.2345", -1}, {"1.", -1},    {".", -1},
        {"", -1},        {"-1", -1},       {"1,5", -1},    {" 1", -1},    {"1e2", -1},
        {"0000012", -1}, {"999999", -1},
    };
    for (const auto& c : cases) {
        const std::optional<double> read = ReadDecimal(c.text, 100);
        // -1 never comes from a successful read, since negatives are refused.
        EXPECT_DOUBLE_EQ(read ? *read : -1, c.value) << c.text;
    }
}

} // namespace

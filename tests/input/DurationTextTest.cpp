// Lengths of time and moments as typed: spans with a unit, seconds with fractions, and the
// moments the history command takes.
#include "DurationText.h"
#include "TimeText.h"

#include <gtest/gtest.h>

namespace {

// Each span is a whole number followed by one lowercase unit; the accepted units here are s, m, h
// and d. A zero span, a sign, a fraction, a blank, an uppercase or unknown unit, or a missing part
// is refused. The cap is 36500 days: 36500 × 86,400,000 ms = 3,153,600,000,000 ms is read, one day
// more is refused, and 99,999,999,999 s lies far above that cap.
TEST(DurationTextTest, SpansWithTheirUnit) {
    const struct {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"90s", 90'000},          {"5m", 300'000},
        {"1h", 3'600'000},        {"24h", 86'400'000},
        {"7d", 604'800'000},      {"36500d", 3'153'600'000'000},
        {"0h", std::nullopt},     {"h", std::nullopt},
        {"5", std::nullopt},      {"5w", std::nullopt},
        {"-5m", std::nullopt},    {"1.5h", std::nullopt},
        {"36501d", std::nullopt}, {"99999999999s", std::nullopt},
        {"5 m", std::nullopt},    {"5M", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadDuration(c.text), c.ms) << c.text;
}

// Bare seconds with at most three decimals and below 10000 are accepted: "9999.999" gives
// 9,999,999 ms, while "10000" and a fourth decimal are refused. One side of the point may be
// empty, but not both.
TEST(DurationTextTest, SecondsWithUpToThreeDecimals) {
    const struct {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"1", 1000},
        {"0.1", 100},
        {".25", 250},
        {"2.", 2000},
        {"9999.999", 9'999'999},
        {"0.0001", std::nullopt},
        {"10000", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"-1", std::nullopt},
        {"1s", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadSeconds(c.text), c.ms) << c.text;
}

// A missing trailing field counts as zero. Without seconds the result is 3000 ms below t, and the
// date alone is 3723 s (1 h 2 min 3 s) below it. An offset moves the clock back to UTC: 20:32:03
// at -04:30 is 01:02:03 the next day.
TEST(DurationTextTest, MomentsWithZonesOrUnixSeconds) {
    const int64_t t = 1'765'760'523'000; // 2025-12-15T01:02:03Z
    const struct {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"2025-12-15T01:02:03Z", t},
        {"2025-12-15T01:02:03.456Z", t + 456},
        {"2025-12-15 01:02:03.4", t + 400},
        {"2025-12-15T01:02:03", t}, // no offset: UTC
        {"2025-12-15T03:02:03+02:00", t},
        {"2025-12-14T20:32:03-0430", t},
        {"2025-12-15T01:02Z", t - 3000},
        {"2025-12-15", t - 3723'000},
        {"1765760523", t},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"2025-12-15T25:00:00Z", std::nullopt},
        {"2025-12-15T01:02:03 UTC", std::nullopt},
        {"2021-51-25T0", std::nullopt}, // fields cut short by the end
        {"2025-12-15T01:0", std::nullopt},
        {"2025-12-15T01:02:0", std::nullopt},
        {"2025-12-15T01:02+0", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    // An impossible day or hour, a zone name, a field cut short or a word is refused rather than
    // padded.
    for (const auto& c : cases)
        EXPECT_EQ(ReadTimePoint(c.text), c.ms) << c.text;
}

} // namespace

/*
 * Pins down the string helpers from Clipper.h. TrimSpaces strips only spaces from both ends,
 * PadRight cuts or space-fills to a width, and RepeatChar and SpaceString give nothing for counts
 * of zero or less. ChooseVariant returns a copy of the chosen value. Each TEST_P runs once for
 * every value in its INSTANTIATE list.
 */
#include "Clipper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {
struct TrimCase {
    std::string input;
    std::string expected;
};

class TrimSpacesTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpacesTest, RemovesOnlyOuterBlanks) {
    EXPECT_EQ(TrimSpaces(GetParam().input), GetParam().expected);
}

// Tabs and newlines survive trimming: only ' ' counts, so " \n " leaves "\n".
INSTANTIATE_TEST_SUITE_P(Cases, TrimSpacesTest,
                         testing::Values(TrimCase{"  a b  ", "a b"}, TrimCase{"\ta ", "\ta"},
                                         TrimCase{" a\t", "a\t"}, TrimCase{"    ", ""},
                                         TrimCase{"", ""}, TrimCase{"x", "x"},
                                         TrimCase{" \n ", "\n"}));

struct PadCase {
    std::string input;
    int32_t width;
    std::string expected;
};

class PadRightTest : public testing::TestWithParam<PadCase> {};

TEST_P(PadRightTest, CutsOrFillsToWidth) {
    EXPECT_EQ(PadRight(GetParam().input, GetParam().width), GetParam().expected);
}

// Any width below one, down to INT32_MIN, gives an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, PadRightTest,
                         testing::Values(PadCase{"10.0.0.1", 15, "10.0.0.1       "},
                                         PadCase{"12345678901234567", 15, "123456789012345"},
                                         PadCase{"192.168.100.200", 15, "192.168.100.200"},
                                         PadCase{"", 3, "   "}, PadCase{"abc", 0, ""},
                                         PadCase{"abc", -5, ""}, PadCase{"", 0, ""},
                                         PadCase{"", INT32_MIN, ""}));

TEST(RepeatCharTest, CountsAndNonPositiveCounts) {
    EXPECT_EQ(RepeatChar('-', 3), "---");
    EXPECT_EQ(RepeatChar('-', 0), "");
    EXPECT_EQ(RepeatChar('-', -1), "");
    EXPECT_EQ(RepeatChar('\0', 2), std::string(2, '\0'));
    EXPECT_EQ(SpaceString(4), "    ");
    EXPECT_EQ(SpaceString(INT32_MIN), "");
}

TEST(ChooseVariantTest, ReturnsACopyOfTheChosenValue) {
    std::string a = "yes", b = "no";
    std::string chosen = ChooseVariant(true, a, b);
    EXPECT_EQ(chosen, "yes");
    // Changing the result leaves a alone, which shows the result is a copy and not a reference.
    chosen += "!";
    EXPECT_EQ(a, "yes");
    EXPECT_EQ(ChooseVariant(false, a, b), "no");
    EXPECT_EQ(ChooseVariant(false, 1, 2), 2);
}
} // namespace

/*
 * Tests the two helpers the console parser applies to each argument. SplitOption splits only
 * arguments that start with two dashes, at their first equals sign. TakeOptionValue then returns
 * that inline value, or consumes the next argument and advances the index. When neither exists, it
 * throws the error type the caller chose, with a message naming the option.
 */
#include "ConsoleOptionValues.h"

#include <gtest/gtest.h>

namespace {

struct TestError {
    std::string message;
};

TEST(ConsoleOptionValues, SplitsOnlyDoubleDashOptionsAtTheFirstEquals) {
    const struct {
        const char* arg;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"--db=a=b", "--db", "a=b"},        {"--db=", "--db", ""},
        {"--json", "--json", std::nullopt}, {"-x=1", "-x=1", std::nullopt},
        {"a=b", "a=b", std::nullopt},
    };
    for (const auto& c : cases) {
        const OptionArg option = SplitOption(c.arg);
        EXPECT_EQ(option.name, c.name) << c.arg;
        EXPECT_EQ(option.value, c.value) << c.arg;
    }
}

TEST(ConsoleOptionValues, TakesTheInlineValueOrTheNextArgument) {
    const std::vector<std::string> args{"--db=x", "--db", "y", "--db"};
    size_t i = 0;
    EXPECT_EQ(TakeOptionValue<TestError>(SplitOption(args[i]), args, i), "x");
    // An inline value consumes no further argument, so the index stays on the option itself.
    EXPECT_EQ(i, 0u);
    i = 1;
    EXPECT_EQ(TakeOptionValue<TestError>(SplitOption(args[i]), args, i), "y");
    EXPECT_EQ(i, 2u);
    i = 3;
    try {
        TakeOptionValue<TestError>(SplitOption(args[i]), args, i);
        ADD_FAILURE() << "no value left";
    } catch (const TestError& e) {
        EXPECT_EQ(e.message, "--db needs a value");
    }
}

} // namespace

#include "CsvText.h"

#include <gtest/gtest.h>

TEST(CsvText, QuotesOnlyFieldsThatNeedIt) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"plain host", "plain host"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(CsvText, FiguresHaveThreeDecimalsOrNothing) {
    EXPECT_EQ(CsvFigure(std::nullopt), "");
    EXPECT_EQ(CsvFigure(12.3456), "12.346");
    EXPECT_EQ(CsvFigure(0.0), "0.000");
}

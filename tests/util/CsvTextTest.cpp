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
        // What a spreadsheet would run is shown as text; the same characters further in are
        // harmless.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "\"'+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        {"a=b+c-d@e", "a=b+c-d@e"},
        {"2001:db8::1", "2001:db8::1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TEST(CsvText, FiguresHaveThreeDecimalsOrNothing) {
    EXPECT_EQ(CsvFigure(std::nullopt), "");
    EXPECT_EQ(CsvFigure(12.3456), "12.346");
    EXPECT_EQ(CsvFigure(0.0), "0.000");
    EXPECT_EQ(CsvFigure(-1.5), "-1.500"); // a number, not a formula to guard against
}

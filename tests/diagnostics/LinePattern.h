#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

// Expected pane lines may hold "?" for any echo time ("<1" or a number) and "#" for a router
// time of one to three digits; everything else matches itself.
inline bool LineMatches(const std::string& expected, const std::string& actual) {
    std::string pattern;
    for (const char c : expected) {
        if (c == '?')
            pattern += "(<1|[0-9]+)";
        else if (c == '#')
            pattern += "[0-9]{1,3}";
        else if (std::string("\\^$.|+*()[]{}").find(c) != std::string::npos)
            pattern += std::string("\\") + c;
        else
            pattern += c;
    }
    return std::regex_match(actual, std::regex(pattern));
}

// The lines, one by one, from the first; `whole`: and no more of them.
inline void ExpectLines(const std::vector<std::string>& actual,
                        const std::vector<std::string>& expected, bool whole = true) {
    if (whole)
        ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
    else
        ASSERT_GE(actual.size(), expected.size()) << testing::PrintToString(actual);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(LineMatches(expected[i], actual[i]))
            << "line " << i << ": \"" << actual[i] << "\", expected \"" << expected[i] << "\"";
}

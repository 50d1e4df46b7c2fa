/*
 * Splits list text into hosts at commas, semicolons and whitespace, appending each non-empty host
 * not already present, in the order typed; SplitHostList is AddHostList run on an empty list.
 */
#include "HostList.h"

#include <algorithm>
#include <cctype>

std::vector<std::string> SplitHostList(const std::string& text) {
    std::vector<std::string> hosts;
    AddHostList(text, hosts);
    return hosts;
}

void AddHostList(const std::string& text, std::vector<std::string>& hosts) {
    std::string current;
    // Repeats are found by a linear search of the whole list, so "a, b;a" yields a and b, and the
    // empty piece between "," and " " is dropped.
    auto flush = [&] {
        if (!current.empty() && std::find(hosts.begin(), hosts.end(), current) == hosts.end())
            hosts.push_back(current);
        current.clear();
    };
    for (const char c : text) {
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c)))
            flush();
        else
            current += c;
    }
    // The last host has no separator after it, so it is only added here.
    flush();
}

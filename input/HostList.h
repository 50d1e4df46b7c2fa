#pragma once

#include <string>
#include <vector>

// The hosts of a typed or pasted list, as the window's box and the console's arguments take
// them: spaces, tabs, line ends, commas and semicolons all separate; empty entries are
// dropped, and so is a host already in the list (the first keeps its place).
std::vector<std::string> SplitHostList(const std::string& text);

// The same, added to `hosts` (a list read from several arguments stays free of repeats).
void AddHostList(const std::string& text, std::vector<std::string>& hosts);

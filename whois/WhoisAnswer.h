#pragma once

#include <string>
#include <string_view>
#include <vector>

// The answer's lines: a line ends at CR LF, a lone CR or a lone LF; a last line without a
// line end is still a line; a NUL byte ends the answer and what follows it is dropped.
// The lines are views into `answer`, so a large answer is not copied line by line; the
// answer must outlive them.
std::vector<std::string_view> SplitWhoisAnswer(std::string_view answer);
std::vector<std::string_view> SplitWhoisAnswer(std::string&&) = delete;

// Drops the leading empty lines (a line of blanks is not empty).
void RemoveLeadingEmptyLines(std::vector<std::string_view>& lines);

#pragma once

#include <string>
#include <vector>

// The answer's lines: a line ends at CR LF, a lone CR or a lone LF; a last line without a
// line end is still a line; a NUL byte ends the answer and what follows it is dropped.
std::vector<std::string> SplitWhoisAnswer(const std::string& answer);

// Drops the leading empty lines (a line of blanks is not empty).
void RemoveLeadingEmptyLines(std::vector<std::string>& lines);

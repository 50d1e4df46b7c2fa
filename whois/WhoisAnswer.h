#pragma once

#include <string>
#include <string_view>
#include <vector>

// The answer's lines: a line ends at CR LF, a lone CR or a lone LF; a last line without a
// line end is still a line; a NUL byte ends the answer and what follows it is dropped.
// The lines are views into `answer`, so a large answer is not copied line by line; the
// answer must outlive them.

// Reads the lines one after another, holding no table of them, whatever the answer's shape
// (one line end after another, or one endless line).
class WhoisLineReader {
public:
    explicit WhoisLineReader(std::string_view answer);
    WhoisLineReader(std::string&&) = delete;

    // The next line; false when there is none left.
    bool Next(std::string_view& line);
    // Passes over the leading empty lines (a line of blanks is not empty).
    void SkipEmptyLines();
    // The lines left, counted by reading a copy.
    size_t Remaining() const;
    // What is left to read, line ends included.
    std::string_view Rest() const { return {at_, size_t(end_ - at_)}; }

private:
    const char* at_;
    const char* end_;
    const char* next_cr_;
    const char* next_lf_;
};

// All lines at once, for small texts (a failure's message) and tests.
std::vector<std::string_view> SplitWhoisAnswer(std::string_view answer);
std::vector<std::string_view> SplitWhoisAnswer(std::string&&) = delete;

// Drops the leading empty lines (a line of blanks is not empty).
void RemoveLeadingEmptyLines(std::vector<std::string_view>& lines);

#include "WhoisAnswer.h"

#include <algorithm>
#include <cstring>

namespace {

// The first `c` in [from, end), or end.
const char* Find(const char* from, const char* end, char c) {
    const void* found = std::memchr(from, c, size_t(end - from));
    return found ? static_cast<const char*>(found) : end;
}

} // namespace

WhoisLineReader::WhoisLineReader(std::string_view answer) : at_(answer.data()) {
    const void* nul = std::memchr(at_, '\0', answer.size());
    end_ = nul ? static_cast<const char*>(nul) : at_ + answer.size();
    next_cr_ = Find(at_, end_, '\r');
    next_lf_ = Find(at_, end_, '\n');
}

// The next CR and the next LF, each looked for again only once passed: every byte is read
// once per kind, however the line ends are mixed.
bool WhoisLineReader::Next(std::string_view& line) {
    if (at_ >= end_)
        return false;
    if (next_cr_ < at_)
        next_cr_ = Find(at_, end_, '\r');
    if (next_lf_ < at_)
        next_lf_ = Find(at_, end_, '\n');
    const char* eol = std::min(next_cr_, next_lf_);
    line = std::string_view(at_, size_t(eol - at_));
    at_ = eol;
    if (at_ < end_ && *at_ == '\r') {
        ++at_;
        if (at_ < end_ && *at_ == '\n')
            ++at_;
    } else if (at_ < end_) {
        ++at_; // LF
    }
    return true;
}

// Leading empty lines are leading line ends, whatever their kind.
void WhoisLineReader::SkipEmptyLines() {
    while (at_ < end_ && (*at_ == '\r' || *at_ == '\n'))
        ++at_;
}

size_t WhoisLineReader::Remaining() const {
    WhoisLineReader copy = *this;
    size_t count = 0;
    for (std::string_view line; copy.Next(line);)
        ++count;
    return count;
}

std::vector<std::string_view> SplitWhoisAnswer(std::string_view answer) {
    WhoisLineReader reader(answer);
    std::vector<std::string_view> lines;
    lines.reserve(reader.Remaining());
    for (std::string_view line; reader.Next(line);)
        lines.push_back(line);
    return lines;
}

void RemoveLeadingEmptyLines(std::vector<std::string_view>& lines) {
    const auto firstFull =
        std::find_if(lines.begin(), lines.end(), [](std::string_view s) { return !s.empty(); });
    lines.erase(lines.begin(), firstFull);
}

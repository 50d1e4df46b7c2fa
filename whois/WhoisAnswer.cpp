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

std::vector<std::string_view> SplitWhoisAnswer(std::string_view answer) {
    const char* p = answer.data();
    const void* nul = std::memchr(p, '\0', answer.size());
    const char* const end = nul ? static_cast<const char*>(nul) : p + answer.size();
    std::vector<std::string_view> lines;
    // At most one line per line end, plus a last one without: room taken once, never moved.
    lines.reserve(size_t(std::count(p, end, '\n') + std::count(p, end, '\r')) + 1);
    // The next CR and the next LF, each looked for again only once passed: every byte is
    // read once per kind, however the line ends are mixed.
    const char* nextCr = Find(p, end, '\r');
    const char* nextLf = Find(p, end, '\n');
    while (p < end) {
        if (nextCr < p)
            nextCr = Find(p, end, '\r');
        if (nextLf < p)
            nextLf = Find(p, end, '\n');
        const char* eol = std::min(nextCr, nextLf);
        lines.emplace_back(p, size_t(eol - p));
        p = eol;
        if (p < end && *p == '\r') {
            ++p;
            if (p < end && *p == '\n')
                ++p;
        } else if (p < end) {
            ++p; // LF
        }
    }
    return lines;
}

void RemoveLeadingEmptyLines(std::vector<std::string_view>& lines) {
    const auto firstFull =
        std::find_if(lines.begin(), lines.end(), [](std::string_view s) { return !s.empty(); });
    lines.erase(lines.begin(), firstFull);
}

#include "WhoisAnswer.h"

#include <algorithm>
#include <cstring>

std::vector<std::string_view> SplitWhoisAnswer(std::string_view answer) {
    const char* p = answer.data();
    const void* nul = std::memchr(p, '\0', answer.size());
    const char* const end = nul ? static_cast<const char*>(nul) : p + answer.size();
    std::vector<std::string_view> lines;
    // At most one line per line end, plus a last one without: room taken once, never moved.
    lines.reserve(size_t(std::count(p, end, '\n') + std::count(p, end, '\r')) + 1);
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\r' && *eol != '\n')
            ++eol;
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

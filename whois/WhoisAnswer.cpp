#include "WhoisAnswer.h"

#include <algorithm>
#include <cstring>

std::vector<std::string> SplitWhoisAnswer(const std::string& answer) {
    const char* p = answer.data();
    const char* const end = p + ::strnlen(p, answer.size());
    std::vector<std::string> lines;
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\r' && *eol != '\n')
            ++eol;
        lines.emplace_back(p, eol);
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

void RemoveLeadingEmptyLines(std::vector<std::string>& lines) {
    const auto firstFull =
        std::find_if(lines.begin(), lines.end(), [](const std::string& s) { return !s.empty(); });
    lines.erase(lines.begin(), firstFull);
}

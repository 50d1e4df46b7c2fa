#include "TerminalText.h"

#include <cstdint>

namespace {

// Length of the UTF-8 sequence at `i`, or 0 when it is not a valid one.
size_t Utf8Length(std::string_view s, size_t i) {
    const auto b = uint8_t(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || (n == 2 && b < 0xc2) || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((uint8_t(s[i + k]) & 0xc0) != 0x80)
            return 0;
    return n;
}

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8Length(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The caret notation of a C0 control or DEL.
void AppendCaret(std::string& out, uint8_t c) {
    out += '^';
    out += c == 0x7f ? '?' : char(c + 0x40);
}

} // namespace

std::string VisibleOnTerminal(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    const bool utf8 = ValidUtf8(line);
    for (size_t i = 0; i < line.size(); ++i) {
        const auto c = uint8_t(line[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            AppendCaret(out, c);
        } else if (utf8 && c == 0xc2 && i + 1 < line.size() && uint8_t(line[i + 1]) < 0xa0) {
            out += "M-";
            AppendCaret(out, uint8_t(line[++i]) - 0x80);
        } else if (!utf8 && c >= 0x80 && c < 0xa0) {
            out += "M-";
            AppendCaret(out, c - 0x80);
        } else {
            out += char(c);
        }
    }
    return out;
}

/*
 * Makes text safe to show on a terminal. HiddenCharacterAt finds DEL, C1 controls and invisible
 * layout characters by decoding only the lead bytes that can start them. VisibleOnTerminal decides
 * once, with ValidUtf8, whether a line's high bytes are UTF-8 or Latin-1, then writes controls in
 * caret notation and hidden code points as <U+XXXX>.
 */
#include "TerminalText.h"

#include <cstdint>

namespace {

// Length of the UTF-8 sequence at `i`, or 0 when it is not a valid one.
size_t Utf8Length(std::string_view s, size_t i) {
    const auto b = uint8_t(s[i]);
    // The lead byte gives the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; 0xC0 and
    // 0xC1 are rejected, as is a sequence cut off by the end.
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
    // ESC (0x1b) plus 0x40 is '[', giving "^["; DEL has no such partner and becomes "^?".
    out += c == 0x7f ? '?' : char(c + 0x40);
}

void AppendCodePoint(std::string& out, char32_t code) {
    static const char* const kHex = "0123456789ABCDEF";
    out += "<U+";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(code >> shift) & 0xF];
    out += '>';
}

} // namespace

size_t HiddenCharacterAt(std::string_view s, size_t i, char32_t& code) {
    const auto b = uint8_t(s[i]);
    if (b == 0x7f) {
        code = 0x7f;
        return 1;
    }
    // Only 0xC2 (U+0080 to U+00BF) and 0xD8 (U+0600 to U+063F) can start a hidden two-byte
    // character: D8 9C gives 0x600 | 0x1c = U+061C.
    if (i + 1 < s.size() && (b == 0xc2 || b == 0xd8)) {
        const auto b1 = uint8_t(s[i + 1]);
        code = char32_t(((b & 0x1f) << 6) | (b1 & 0x3f));
        return (code >= 0x80 && code < 0xa0) || code == 0x61c ? 2 : 0;
    }
    // E2 80 xx and E2 81 xx cover U+2000 to U+207F: E2 80 AE gives U+202E, E2 81 A6 gives 0x2000 |
    // 0x40 | 0x26 = U+2066.
    if (i + 2 < s.size() && b == 0xe2 && (uint8_t(s[i + 1]) & 0xfe) == 0x80) {
        code = char32_t(0x2000 | ((uint8_t(s[i + 1]) & 0x3f) << 6) | (uint8_t(s[i + 2]) & 0x3f));
        const bool hidden = code == 0x200e || code == 0x200f ||
                            (code >= 0x2028 && code <= 0x202e) ||
                            (code >= 0x2066 && code <= 0x2069);
        return hidden ? 3 : 0;
    }
    return 0;
}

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
        } else if (char32_t code = 0; utf8 && c >= 0xd8) {
            const size_t n = HiddenCharacterAt(line, i, code);
            if (n == 0) {
                out += char(c);
            } else {
                AppendCodePoint(out, code);
                i += n - 1;
            }
        } else if (!utf8 && c >= 0x80 && c < 0xa0) {
            out += "M-";
            AppendCaret(out, c - 0x80);
        } else {
            out += char(c);
        }
    }
    return out;
}

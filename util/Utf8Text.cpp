/*
 * Walks the text sequence by sequence with SequenceAt, which gives each lead byte its length and
 * the allowed range of its second byte; ValidUtf8 copies valid sequences whole and escapes a
 * single byte wherever none starts.
 */
#include "Utf8Text.h"

#include <cstdint>

namespace {

// Length of the well-formed sequence at `i` (RFC 3629's table), or 0.
size_t SequenceAt(std::string_view s, size_t i) {
    const auto b = uint8_t(s[i]);
    if (b < 0x80)
        return 1;
    size_t n = 0;
    uint8_t low = 0x80, high = 0xbf; // the second byte's range
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        if (b == 0xe0)
            low = 0xa0; // overlong
        else if (b == 0xed)
            high = 0x9f; // surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        if (b == 0xf0)
            low = 0x90; // overlong
        else if (b == 0xf4)
            high = 0x8f; // past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (i + n > s.size())
        return 0;
    const auto second = uint8_t(s[i + 1]);
    if (second < low || second > high)
        return 0;
    // Only the second byte needs a narrowed range; later bytes need just the 10xxxxxx form.
    for (size_t k = 2; k < n; ++k)
        if ((uint8_t(s[i + k]) & 0xc0) != 0x80)
            return 0;
    return n;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = SequenceAt(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string ValidUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 16);
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = SequenceAt(bytes, i);
        if (n == 0) {
            // Only the one bad byte is escaped and scanning resumes after it: 0xc3 0x41 gives \xc3
            // then A.
            const auto b = uint8_t(bytes[i++]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xf];
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

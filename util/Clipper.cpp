/*
 * Trims and pads byte strings, with the blank as the only white space; PadRight builds on
 * SpaceString, which builds on RepeatChar, and any count at or below zero gives an empty string.
 */
#include "Clipper.h"

std::string TrimSpaces(const std::string& S) {
    const auto first = S.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = S.find_last_not_of(' ');
    // For "  ab ", first is 2 and last is 3, so two characters are kept: "ab".
    return S.substr(first, last - first + 1);
}

std::string RepeatChar(char C, int32_t Count) {
    if (Count <= 0)
        return {};
    return std::string(static_cast<size_t>(Count), C);
}

std::string SpaceString(int32_t Count) {
    return RepeatChar(' ', Count);
}

std::string PadRight(const std::string& S, int32_t Width) {
    if (Width <= 0)
        return {};
    const auto width = static_cast<size_t>(Width);
    if (S.size() >= width)
        return S.substr(0, width);
    return S + SpaceString(static_cast<int32_t>(width - S.size()));
}

/*
 * Parses typed decimal text into bounded numbers, without locale, sign or exceptions. ReadPort and
 * ReadCount narrow ReadWholeNumber's range and convert its result. ReadDecimal reads its whole and
 * fractional parts through ReadWholeNumber.
 */
#include "NumberText.h"

namespace {

// More digits than this cannot be in any bound a caller gives, whatever its leading zeros.
constexpr size_t kMostDigits = 18;

} // namespace

std::optional<int64_t> ReadWholeNumber(const std::string& text, int64_t least, int64_t most) {
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    size_t significant = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Leading zeros are skipped before digits are counted, so "0008" has one significant digit
        // and a run of zeros alone reads as 0.
        if (value == 0 && c == '0')
            continue;
        // At most 18 significant digits keep value * 10 + 9 below the int64_t limit of about
        // 9.22e18, so a 19-digit text is refused before it could overflow.
        if (++significant > kMostDigits)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

std::optional<uint16_t> ReadPort(const std::string& text, uint16_t least) {
    const std::optional<int64_t> port = ReadWholeNumber(text, least, 65535);
    if (!port)
        return std::nullopt;
    // The upper bound of 65535 makes this narrowing cast lossless.
    return uint16_t(*port);
}

std::optional<uint64_t> ReadCount(const std::string& text) {
    const std::optional<int64_t> count = ReadWholeNumber(text, 1, 999'999'999);
    if (!count)
        return std::nullopt;
    return uint64_t(*count);
}

std::optional<double> ReadDecimal(const std::string& text, double most) {
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Refuses ".", "5.", seven whole digits such as "1234567", and four decimals such as "0.1234".
    if ((whole.empty() && decimals.empty()) || whole.size() > 6 || decimals.size() > 3 ||
        (dot != std::string::npos && decimals.empty()))
        return std::nullopt;
    const std::optional<int64_t> w = whole.empty() ? 0 : ReadWholeNumber(whole, 0, 999'999);
    const std::optional<int64_t> d =
        decimals.empty() ? 0 : ReadWholeNumber((decimals + "000").substr(0, 3), 0, 999);
    if (!w || !d)
        return std::nullopt;
    // Read as whole numbers: no locale's decimal point comes into it.
    const double value = double(*w) + double(*d) / 1000.0;
    if (value > most)
        return std::nullopt;
    return value;
}

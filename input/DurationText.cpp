/*
 * Parses typed lengths of time into milliseconds with explicit digit checks and no library number
 * parsing. ReadDuration takes a count with a unit letter, and ReadSeconds takes decimal seconds.
 */
#include "DurationText.h"

namespace {

bool Digits(const std::string& text) {
    // The empty text counts as digits; both callers refuse empties on their own.
    return text.find_first_not_of("0123456789") == std::string::npos;
}

// Up to 18 digits, so never beyond int64_t.
int64_t Value(const std::string& digits) {
    int64_t value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

std::optional<int64_t> ReadDuration(const std::string& text) {
    // At most nine count digits plus the unit letter, well within Value's limit.
    if (text.size() < 2 || text.size() > 10)
        return std::nullopt;
    const std::string count = text.substr(0, text.size() - 1);
    if (!Digits(count))
        return std::nullopt;
    int64_t unit = 0;
    switch (text.back()) {
    case 's':
        unit = 1000;
        break;
    case 'm':
        unit = 60'000;
        break;
    case 'h':
        unit = 3'600'000;
        break;
    case 'd':
        unit = 86'400'000;
        break;
    default:
        return std::nullopt;
    }
    const int64_t n = Value(count);
    // The cap is a hundred years in the chosen unit, e.g. 36500 for d and 876000 for h.
    if (n <= 0 || n > 36'500 * 86'400'000LL / unit)
        return std::nullopt; // a hundred years is more than anyone keeps
    return n * unit;
}

std::optional<int64_t> ReadSeconds(const std::string& text) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || !Digits(whole) || !Digits(fraction) ||
        whole.size() > 4 || fraction.size() > 3)
        return std::nullopt;
    // The fraction is padded to three digits, so "1.5" gives 1000 + 500 = 1500 and ".25" gives
    // 250.
    return Value(whole) * 1000 + Value((fraction + "00").substr(0, 3));
}

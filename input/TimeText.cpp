/*
 * Converts typed moments to Unix milliseconds. Digit-only text of up to eleven digits is seconds.
 * Anything else must be a date, parsed field by field with an optional time, seconds, fraction and
 * zone, then range-checked. timegm then normalises a copy, which shows whether the date exists.
 */
#include "TimeText.h"

#include <algorithm>
#include <ctime>

namespace {

// A field past the end clamps to empty, and with count given a shorter remainder fails:
// AllDigits(text, 8, 2) on a nine-character text is false.
bool AllDigits(const std::string& text, size_t from = 0, size_t count = std::string::npos) {
    const std::string part = text.substr(std::min(from, text.size()), count);
    // A field cut short by the end of the text is no field.
    if (part.empty() || (count != std::string::npos && part.size() != count))
        return false;
    for (char c : part)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<int64_t> ReadTimePoint(const std::string& text) {
    // Eleven digits keep the product by 1000 well inside int64_t; "1700000000" becomes
    // 1700000000000.
    if (AllDigits(text) && text.size() <= 11)
        return std::stoll(text) * 1000;
    // YYYY-MM-DD[(T| )HH:MM[:SS[.fff]]][Z|(+|-)HH[:]MM]
    if (text.size() < 10 || !AllDigits(text, 0, 4) || text[4] != '-' || !AllDigits(text, 5, 2) ||
        text[7] != '-' || !AllDigits(text, 8, 2))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    size_t at = 10;
    int64_t ms = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        // substr at the very end yields an empty string rather than throwing, so "2026-01-01T12"
        // is refused here.
        if (!AllDigits(text, at + 1, 2) || text.substr(at + 3, 1) != ":" ||
            !AllDigits(text, at + 4, 2))
            return std::nullopt;
        tm.tm_hour = std::stoi(text.substr(at + 1, 2));
        tm.tm_min = std::stoi(text.substr(at + 4, 2));
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!AllDigits(text, at + 1, 2))
                return std::nullopt;
            tm.tm_sec = std::stoi(text.substr(at + 1, 2));
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                size_t digits = at + 1;
                while (digits < text.size() && AllDigits(text, digits, 1))
                    ++digits;
                if (digits == at + 1)
                    return std::nullopt;
                const std::string fraction =
                    (text.substr(at + 1, digits - at - 1) + "00").substr(0, 3);
                ms = std::stoi(fraction);
                at = digits;
            }
        }
    }
    int64_t offsetMin = 0;
    if (at < text.size()) {
        const std::string zone = text.substr(at);
        if (zone == "Z" || zone == "z") {
        } else if ((zone[0] == '+' || zone[0] == '-') &&
                   ((zone.size() == 6 && zone[3] == ':' && AllDigits(zone, 1, 2) &&
                     AllDigits(zone, 4, 2)) ||
                    (zone.size() == 5 && AllDigits(zone, 1, 4)) ||
                    (zone.size() == 3 && AllDigits(zone, 1, 2)))) {
            const int hours = std::stoi(zone.substr(1, 2));
            // The last two characters serve both "+05:30" and "+0530"; "+05" has no minutes.
            const int minutes = zone.size() > 3 ? std::stoi(zone.substr(zone.size() - 2)) : 0;
            // The offset is subtracted below, so 10:00+02:00 becomes 08:00 UTC.
            offsetMin = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
        } else {
            return std::nullopt;
        }
    }
    // Day 31 passes here for every month; the timegm check below refuses the months without it.
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    std::tm check = tm;
    // timegm rolls a day past the month's end into the next month, so a changed day in the copy
    // marks a date that does not exist.
    const int64_t seconds = int64_t(::timegm(&check));
    if (check.tm_mday != tm.tm_mday) // 2026-02-30
        return std::nullopt;
    return (seconds - offsetMin * 60) * 1000 + ms;
}

/*
 * Reads and builds the text of the DNS TXT lookups that map addresses to AS numbers and names.
 * Records are split on bars into trimmed fields, and each field is checked as an AS number, prefix
 * or host name before anything is kept. Both record parsers refuse texts over kMaxAsnTxtBytes
 * before splitting. SkipsAsnLookup filters out addresses that are never asked about, and the
 * query-name builders turn the rest into reversed names under the configured zones.
 */
#include "AsnText.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "AddressLiteral.h"
#include "IpAddress.h"
#include "PrefixText.h"

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Always returns at least one field: text with no bar gives one field, the whole text trimmed, and
// "a||b" gives three fields with an empty one in the middle.
std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t bar = text.find('|');
        fields.push_back(Trim(text.substr(0, bar)));
        if (bar == std::string_view::npos)
            return fields;
        text.remove_prefix(bar + 1);
    }
}

bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An AS number of 1 to 4294967295 in plain decimal.
std::optional<uint32_t> AsNumber(std::string_view s) {
    // Ten digits at most keep the sum within uint64_t, so "4294967296" is read in full and then
    // refused by the range check; leading zeros pass, so "064500" reads as 64500.
    if (!AllDigits(s) || s.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : s)
        value = value * 10 + uint64_t(c - '0');
    if (value == 0 || value > UINT32_MAX)
        return std::nullopt;
    return uint32_t(value);
}

// "address/length" with a length the family holds, in the text the record gave.
bool IsPrefix(std::string_view s) {
    return s.size() <= 64 && ReadPrefix(std::string(s)).has_value();
}

// A leading or trailing dot or an empty label ("a..b") fails, as does any character outside
// letters, digits, '-', '.' and '_'.
bool IsHostName(std::string_view s) {
    if (s.empty() || s.size() > 200 || s.front() == '.' || s.back() == '.' ||
        s.find("..") != std::string_view::npos)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_';
    });
}

} // namespace

// "a,b" gives two parts and "a,b,c," gives four (the last one empty), so both fail; `zones` is
// assigned only after every check has passed.
bool ParseAsnZones(std::string_view text, AsnZones& zones) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    if (parts.size() != 3 || !std::all_of(parts.begin(), parts.end(), IsHostName))
        return false;
    zones = {std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
    return true;
}

std::string AsnInfo::Label() const {
    if (!number)
        return {};
    std::string label = "AS" + std::to_string(*number);
    // With no blank, find gives npos and the whole name is the handle; an empty name gives an
    // empty handle, so the label is just "AS64500".
    const std::string_view handle = std::string_view(name).substr(0, name.find(' '));
    if (!handle.empty())
        label += " " + std::string(handle);
    return label;
}

std::optional<AsnOrigin> ParseOriginTxt(std::string_view text) {
    if (text.size() > kMaxAsnTxtBytes)
        return std::nullopt;
    const std::vector<std::string_view> fields = Fields(text);
    if (fields.size() < 2 || !IsPrefix(fields[1]))
        return std::nullopt;
    AsnOrigin origin;
    origin.prefix = std::string(fields[1]);
    std::string_view numbers = fields[0];
    // Any word that is not an AS number fails the whole record; duplicates keep only their first
    // place, and words past kMaxAsnNumbers distinct numbers are still checked but not kept.
    while (!numbers.empty()) {
        const size_t blank = numbers.find(' ');
        const std::string_view word = numbers.substr(0, blank);
        numbers =
            blank == std::string_view::npos ? std::string_view() : Trim(numbers.substr(blank));
        const std::optional<uint32_t> number = AsNumber(word);
        if (!number)
            return std::nullopt;
        if (origin.numbers.size() < kMaxAsnNumbers &&
            std::find(origin.numbers.begin(), origin.numbers.end(), *number) ==
                origin.numbers.end())
            origin.numbers.push_back(*number);
    }
    if (origin.numbers.empty())
        return std::nullopt;
    return origin;
}

std::string ParseAsNameTxt(std::string_view text, uint32_t number) {
    if (text.size() > kMaxAsnTxtBytes)
        return {};
    const std::vector<std::string_view> fields = Fields(text);
    // An unreadable first field gives nullopt, which never equals `number`.
    if (fields.size() < 5 || AsNumber(fields[0]) != number)
        return {};
    // The name is all after the fourth bar: a name may hold a bar of its own.
    std::string_view raw = text;
    // Five fields mean at least four bars, so each find succeeds; "1 | a | b | c | X | Y" leaves "
    // X | Y".
    for (int bars = 0; bars < 4; ++bars)
        raw.remove_prefix(raw.find('|') + 1);
    std::string name;
    // Control bytes are dropped, and blanks at the start or after another blank are skipped, so "
    // X  Y" becomes "X Y".
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            continue;
        if (c == ' ' && (name.empty() || name.back() == ' '))
            continue;
        name += c;
    }
    if (name.size() > kMaxAsNameBytes) {
        size_t cut = kMaxAsNameBytes;
        // When the byte at the cut is a UTF-8 continuation byte, the cut backs up to that
        // character's lead byte so it is dropped whole: a two-byte character at 95–96 gives a cut
        // of 95.
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) // not inside a UTF-8 character
            --cut;
        name.resize(cut);
    }
    // Collapsing leaves at most one trailing blank, but the cut can expose another.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

bool SkipsAsnLookup(const IpAddress& address) {
    if (address.IsIPv6()) {
        const uint8_t* b = address.V6().sin6_addr.s6_addr;
        static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const uint8_t kAny[16] = {};
        // The tests cover ::1, ::, fe80::/10, fc00::/7 and ff00::/8.
        return std::memcmp(b, kLoopback, 16) == 0 || std::memcmp(b, kAny, 16) == 0 ||
               (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || (b[0] & 0xFE) == 0xFC || b[0] == 0xFF;
    }
    if (!address.IsSet())
        return true;
    const uint32_t a = ntohl(address.V4().sin_addr.s_addr);
    auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0x64400000, 10) ||
           in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || a >= 0xE0000000;
}

std::string OriginQueryName(const IpAddress& address, const AsnZones& zones) {
    std::string name;
    if (address.IsIPv6()) {
        static constexpr char kHex[] = "0123456789abcdef";
        const uint8_t* b = address.V6().sin6_addr.s6_addr;
        // Each byte gives its low nibble first, from the last byte back, so a final byte 0x01
        // starts the name with "1.0.".
        for (int i = 15; i >= 0; --i) {
            name += kHex[b[i] & 0xF];
            name += '.';
            name += kHex[b[i] >> 4];
            name += '.';
        }
        return name + zones.origin6;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(&address.V4().sin_addr.s_addr);
    for (int i = 3; i >= 0; --i)
        name += std::to_string(b[i]) + ".";
    return name + zones.origin;
}

std::string AsNameQueryName(uint32_t number, const AsnZones& zones) {
    return "AS" + std::to_string(number) + "." + zones.names;
}

/*
 * Reads address literals into IpAddress. ReadIpLiteral tries, in order, the optional localhost
 * name, then an IPv6 form (brackets, zone, and IPv4-mapped addresses collapsed to IPv4), then one
 * of three IPv4 spellings. The address is written only on success. ParseDecimalQuad is the strict
 * IPv4 path; the looser spellings go through inet_aton plus a whitespace check.
 * LooksLikeIPv6Literal reuses the same IPv6 parser and discards the result.
 */
#include "AddressLiteral.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cctype>
#include <cstring>

bool ParseDecimalQuad(const std::string& host, uint32_t& addressNetworkOrder) {
    uint8_t bytes[4];
    size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (pos >= host.size() || host[pos] != '.')
                return false;
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        while (pos < host.size() && std::isdigit(static_cast<unsigned char>(host[pos]))) {
            // Checking each field as it grows makes 256 fail at once and keeps a long digit run
            // from overflowing; leading zeros stay decimal, so 010 is 10.
            value = value * 10 + unsigned(host[pos] - '0');
            if (value > 255)
                return false;
            ++pos;
        }
        if (pos == start)
            return false;
        bytes[field] = static_cast<uint8_t>(value);
    }
    // Anything after the fourth field, such as a fifth field or a port, rejects the whole text.
    if (pos != host.size())
        return false;
    static_assert(sizeof bytes == sizeof addressNetworkOrder);
    // The bytes are already in network order, first field first, so they are copied without
    // swapping.
    __builtin_memcpy(&addressNetworkOrder, bytes, sizeof bytes);
    return true;
}

namespace {

bool IsLocalhost(const std::string& host) {
    static constexpr char kName[] = "LOCALHOST";
    // The length check first lets the loop compare only nine-character texts.
    if (host.size() != sizeof kName - 1)
        return false;
    for (size_t i = 0; i < host.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(host[i])) != kName[i])
            return false;
    return true;
}

// The zone of "addr%zone": an interface name or its number. 0 when it names none.
bool ReadZone(const std::string& zone, uint32_t& scope) {
    // A zone of IF_NAMESIZE characters or more cannot name an interface and is refused before any
    // lookup.
    if (zone.empty() || zone.size() >= IF_NAMESIZE)
        return false;
    bool digits = true;
    for (const char c : zone)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        // A numeric zone is the interface index itself; 0 names none and fails.
        scope = uint32_t(std::stoul(zone));
        return scope != 0;
    }
    // A name is turned into its index; an unknown name gives 0 and fails.
    scope = ::if_nametoindex(zone.c_str());
    return scope != 0;
}

bool ParseV6(const std::string& text, IpAddress& address) {
    std::string body = text;
    // Brackets are stripped only as a matched outer pair; any other bracket, or no colon at all,
    // means the text is not IPv6.
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']')
        body = body.substr(1, body.size() - 2);
    if (body.find_first_of("[]") != std::string::npos || body.find(':') == std::string::npos)
        return false;
    uint32_t scope = 0;
    if (const auto percent = body.find('%'); percent != std::string::npos) {
        if (!ReadZone(body.substr(percent + 1), scope))
            return false;
        body.resize(percent);
    }
    in6_addr bytes{};
    if (::inet_pton(AF_INET6, body.c_str(), &bytes) != 1)
        return false;
    // A mapped address becomes the IPv4 address in its last four bytes, already in network order;
    // a zone on it is refused.
    if (IN6_IS_ADDR_V4MAPPED(&bytes)) {
        if (scope != 0)
            return false;
        uint32_t v4;
        std::memcpy(&v4, bytes.s6_addr + 12, 4);
        address = IpAddress::FromV4(v4);
        return true;
    }
    // A zone only means something for a link-local (or multicast) address.
    if (scope != 0 && !IN6_IS_ADDR_LINKLOCAL(&bytes) && !IN6_IS_ADDR_MULTICAST(&bytes))
        return false;
    address = IpAddress::FromV6(bytes.s6_addr, scope);
    return true;
}

} // namespace

bool ReadIpLiteral(const std::string& text, IpAddress& address, LiteralRules rules) {
    // The C parsers below would stop at an embedded NUL, so such texts are refused whole.
    if (text.find('\0') != std::string::npos)
        return false;
    if (rules.localhost && IsLocalhost(text)) {
        address = IpAddress::FromV4(htonl(INADDR_LOOPBACK));
        return true;
    }
    // IPv6 is tried before any IPv4 spelling.
    if (ParseV6(text, address))
        return true;
    if (rules.ipv4 == IPv4Spelling::DecimalQuad) {
        uint32_t v4 = 0;
        if (!ParseDecimalQuad(text, v4))
            return false;
        address = IpAddress::FromV4(v4);
        return true;
    }
    // inet_aton's reading, which differs from the decimal one for leading zeros (octal): it
    // stops at a blank, and only inet_addr's reading lets anything follow it.
    in_addr read{};
    if (::inet_aton(text.c_str(), &read) == 0)
        return false;
    if (rules.ipv4 == IPv4Spelling::NumericForms &&
        text.find_first_of(" \t\n\v\f\r") != std::string::npos)
        return false;
    address = IpAddress::FromV4(read.s_addr);
    return true;
}

bool ParseIpLiteral(const std::string& text, IpAddress& address) {
    return ReadIpLiteral(text, address);
}

bool LooksLikeIPv6Literal(const std::string& text) {
    IpAddress ignored;
    return text.find('\0') == std::string::npos && ParseV6(text, ignored);
}

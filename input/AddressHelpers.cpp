/*
 * Text-level address checks and lookups built on the literal reader and the resolver. The digit
 * and dotted-quad checks look at the text alone. The inet_addr test, the same-address comparison
 * and reverse lookup first read literals with ReadIpLiteral. Each resolver call is wrapped so that
 * an exception or a nonzero status becomes the empty string.
 */
#include "AddressHelpers.h"

#include "AddressLiteral.h"
#include "AddressLookup.h"
#include "Target.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

namespace {
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal value of a non-empty digit field within [1, 254]. Long fields stop counting as
// soon as they pass the range, so no length overflows.
bool FieldInHostRange(const std::string& field) {
    uint32_t value = 0;
    for (char c : field) {
        // The value is checked as it grows, so "0000000300" fails once 300 is reached and a very
        // long field never overflows.
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 254)
            return false;
    }
    // Refuses 0, including all-zero fields such as "000".
    return value >= 1;
}
} // namespace

bool IsAllDigits(const std::string& S) {
    return std::all_of(S.begin(), S.end(), IsDigit);
}

bool IsDottedQuad(const std::string& S) {
    if (S.empty())
        return false;
    if (!std::all_of(S.begin(), S.end(), [](char c) { return IsDigit(c) || c == '.'; }))
        return false;
    // Fewer than three dots cannot make four fields; extra dots pass here and are ignored below.
    if (std::count(S.begin(), S.end(), '.') < 3)
        return false;

    std::string fields[4];
    size_t start = 0;
    // Splitting stops after the fourth field: "1.2.3.4.5" yields 1, 2, 3 and 4, while "1..2.3"
    // fails on its empty second field.
    for (auto& field : fields) {
        const auto dot = S.find('.', start);
        field = S.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (field.empty())
            return false;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return FieldInHostRange(fields[0]) && FieldInHostRange(fields[3]);
}

bool IsInetAddress(const std::string& S) {
    IpAddress address;
    // IPv6 literals are refused first, since ReadIpLiteral would accept them.
    return !LooksLikeIPv6Literal(S) && ReadIpLiteral(S, address, {IPv4Spelling::InetAddr}) &&
           address.V4().sin_addr.s_addr != INADDR_NONE;
}

std::string ResolveToDottedQuad(const std::string& S) {
    return ResolveToAddressText(S, AddressFamilyChoice::IPv4Only);
}

std::string ResolveToAddressText(const std::string& S, AddressFamilyChoice choice) {
    try {
        IpAddress address;
        if (ResolveHostAddress(S, choice, address) != 0)
            return {};
        return address.Text();
    } catch (...) {
        return {};
    }
}

bool SameHostAddress(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    IpAddress x, y;
    // Texts that differ and are not both literals of one family count as different hosts.
    if (!ParseIpLiteral(a, x) || !ParseIpLiteral(b, y) || x.Family() != y.Family())
        return false;
    if (!x.IsIPv6())
        return x == y;
    // Only the 16 address bytes are compared, so a scope on either side is ignored.
    return std::equal(x.V6().sin6_addr.s6_addr, x.V6().sin6_addr.s6_addr + 16,
                      y.V6().sin6_addr.s6_addr);
}

std::string ReverseLookup(const std::string& S) {
    // What inet_addr makes of a text it cannot read is INADDR_NONE, and that is looked up.
    IpAddress address;
    if (!ReadIpLiteral(S, address, {IPv4Spelling::InetAddr}))
        address = IpAddress::FromV4(INADDR_NONE);
    return ReverseLookup(S, address);
}

std::string ReverseLookup(const std::string& shown, const IpAddress& address) {
    if (!address.IsSet())
        return ReverseLookup(shown);
    try {
        const std::string name = ReverseResolveAddress(address);
        // A name identical to the shown text adds nothing and comes back empty.
        if (name == shown)
            return {};
        return name;
    } catch (...) {
        return {};
    }
}

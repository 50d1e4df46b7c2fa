#include "RdapQuery.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "AddressLiteral.h"
#include "IpAddress.h"
#include "PrefixText.h"
#include "RdapErrors.h"
#include "RdapIdna.h"
#include "WhoisQueryText.h"

namespace {

bool AllDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// "64500" or "as64500" (already lower-cased), up to 4294967295.
bool ReadAsNumber(const std::string& s, uint32_t& number) {
    const std::string digits = s.rfind("as", 0) == 0 ? s.substr(2) : s;
    if (!AllDigits(digits) || digits.size() > 10)
        return false;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull)
        return false;
    number = uint32_t(value);
    return true;
}

// An address, or an address and "/length"; the host bits of a prefix are cleared.
bool ReadAddress(const std::string& s, RdapQuery& q) {
    const size_t slash = s.find('/');
    // The program's readers of addresses and blocks; a zone names an interface, not a
    // registry's block.
    IpAddress read;
    std::optional<AddressPrefix> prefix;
    if (slash != std::string::npos) {
        prefix = ReadPrefix(s);
        if (!prefix)
            return false;
        read = prefix->address;
    } else if (!ParseIpLiteral(s, read) || (read.IsIPv6() && read.V6().sin6_scope_id != 0)) {
        return false;
    }
    const int family = read.Family();
    unsigned char bytes[16] = {};
    if (family == AF_INET)
        std::memcpy(bytes, &read.V4().sin_addr, 4);
    else
        std::memcpy(bytes, &read.V6().sin6_addr, 16);
    const int bits = family == AF_INET ? 32 : 128;
    int length = bits;
    if (prefix) {
        length = prefix->length;
        for (int i = length; i < bits; ++i)
            bytes[i / 8] &= uint8_t(~(0x80u >> (i % 8)));
    }
    char canonical[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, bytes, canonical, sizeof canonical);
    q.kind = family == AF_INET ? RdapQueryKind::IPv4 : RdapQueryKind::IPv6;
    q.addressBytes.assign(reinterpret_cast<const char*>(bytes), size_t(bits / 8));
    q.prefixLength = length;
    q.text = canonical;
    if (slash != std::string::npos)
        q.text += "/" + std::to_string(length);
    return true;
}

// Letters, digits and hyphens, 1 to 63 of them a label, no hyphen at either end, at most 253
// in all; two labels at least, and a last one that is not all digits (no top-level domain is,
// so "198.51.100.0/33" is a mistyped prefix, not a name).
bool IsLdhName(const std::string& name) {
    if (name.empty() || name.size() > 253 || name.find('.') == std::string::npos ||
        AllDigits(name.substr(name.rfind('.') + 1)))
        return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string label = name.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

bool HasNonAscii(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

} // namespace

std::string RdapQuery::Path() const {
    switch (kind) {
    case RdapQueryKind::Domain:
        return "domain/" + text;
    case RdapQueryKind::IPv4:
    case RdapQueryKind::IPv6:
        return "ip/" + text;
    case RdapQueryKind::AutNum:
        return "autnum/" + text;
    }
    return text;
}

std::string RdapQuery::Label() const {
    return kind == RdapQueryKind::AutNum ? "AS" + text : text;
}

RdapQuery ParseRdapQuery(const std::string& typed) {
    const std::string text = NormaliseWhoisQuery(typed);
    if (text.empty())
        throw RdapInputError("Enter a domain name, an IP address or prefix, or an AS number.");
    RdapQuery q;
    if (ReadAsNumber(text, q.asNumber)) {
        q.kind = RdapQueryKind::AutNum;
        q.text = std::to_string(q.asNumber);
        return q;
    }
    if (ReadAddress(text, q))
        return q;
    // A name pasted from a browser may bring its path along.
    std::string name = text.substr(0, text.find_first_of("/?#"));
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (HasNonAscii(name))
        name = DomainToAscii(name);
    if (!IsLdhName(name))
        throw RdapInputError("'" + text +
                             "' is not a domain name, an IP address or prefix, or an AS number.");
    q.kind = RdapQueryKind::Domain;
    q.text = name;
    return q;
}

#include "IpAddress.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cctype>
#include <cstring>

#include "IdStack.h"

IpAddress IpAddress::FromV4(uint32_t networkOrder) {
    IpAddress a;
    auto& v4 = reinterpret_cast<sockaddr_in&>(a.storage);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = networkOrder;
    return a;
}

IpAddress IpAddress::FromV6(const uint8_t bytes[16], uint32_t scope) {
    IpAddress a;
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a.storage);
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_addr, bytes, 16);
    v6.sin6_scope_id = scope;
    return a;
}

uint16_t IpAddress::Port() const {
    return ntohs(IsIPv6() ? V6().sin6_port : V4().sin_port);
}

IpAddress IpAddress::WithPort(uint16_t port) const {
    IpAddress a = *this;
    if (IsIPv6())
        reinterpret_cast<sockaddr_in6&>(a.storage).sin6_port = htons(port);
    else if (IsSet())
        reinterpret_cast<sockaddr_in&>(a.storage).sin_port = htons(port);
    return a;
}

IpAddress IpAddress::FromSocketAddress(const sockaddr* address, socklen_t length) {
    if (address == nullptr)
        return {};
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in)))
        return FromV4(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return FromV6(v6->sin6_addr.s6_addr, v6->sin6_scope_id);
    }
    return {};
}

std::string IpAddress::Text() const {
    if (storage.ss_family == AF_INET)
        return DottedQuad(V4().sin_addr.s_addr);
    if (storage.ss_family != AF_INET6)
        return {};
    char text[INET6_ADDRSTRLEN];
    if (::inet_ntop(AF_INET6, &V6().sin6_addr, text, sizeof text) == nullptr)
        return {};
    std::string out = text;
    if (const uint32_t scope = V6().sin6_scope_id; scope != 0) {
        char name[IF_NAMESIZE];
        out += '%';
        out += ::if_indextoname(scope, name) != nullptr ? std::string(name) : std::to_string(scope);
    }
    return out;
}

bool operator==(const IpAddress& a, const IpAddress& b) {
    if (a.Family() != b.Family())
        return false;
    if (a.Family() == AF_INET)
        return a.V4().sin_addr.s_addr == b.V4().sin_addr.s_addr;
    if (a.Family() == AF_INET6)
        return std::memcmp(&a.V6().sin6_addr, &b.V6().sin6_addr, 16) == 0 &&
               a.V6().sin6_scope_id == b.V6().sin6_scope_id;
    return !a.IsSet() && !b.IsSet();
}

namespace {

bool IsLocalhost(const std::string& host) {
    static constexpr char kName[] = "LOCALHOST";
    if (host.size() != sizeof kName - 1)
        return false;
    for (size_t i = 0; i < host.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(host[i])) != kName[i])
            return false;
    return true;
}

// The zone of "addr%zone": an interface name or its number. 0 when it names none.
bool ReadZone(const std::string& zone, uint32_t& scope) {
    if (zone.empty() || zone.size() >= IF_NAMESIZE)
        return false;
    bool digits = true;
    for (const char c : zone)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        scope = uint32_t(std::stoul(zone));
        return scope != 0;
    }
    scope = ::if_nametoindex(zone.c_str());
    return scope != 0;
}

bool ParseV6(const std::string& text, IpAddress& address) {
    std::string body = text;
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
    if (text.find('\0') != std::string::npos)
        return false;
    if (rules.localhost && IsLocalhost(text)) {
        address = IpAddress::FromV4(htonl(INADDR_LOOPBACK));
        return true;
    }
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

/*
 * Builds and reads socket addresses held in a zeroed sockaddr_storage, viewed as sockaddr_in or
 * sockaddr_in6 according to its family field. The factories fill in only the family, the address
 * and the zone, so the port stays 0 until WithPort returns a copy with one set. Text and
 * operator== look only at the family, the address and the zone, never the port.
 */
#include "IpAddress.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

#include "IdStack.h"

IpAddress IpAddress::FromV4(uint32_t networkOrder) {
    IpAddress a;
    // The storage is zero-initialised, so the port and every other field not set here stay 0.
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
    // An unset address is read through the IPv4 view and gives 0.
    return ntohs(IsIPv6() ? V6().sin6_port : V4().sin_port);
}

IpAddress IpAddress::WithPort(uint16_t port) const {
    IpAddress a = *this;
    // An unset address is copied unchanged, so it stays unset with port 0.
    if (IsIPv6())
        reinterpret_cast<sockaddr_in6&>(a.storage).sin6_port = htons(port);
    else if (IsSet())
        reinterpret_cast<sockaddr_in&>(a.storage).sin_port = htons(port);
    return a;
}

IpAddress IpAddress::FromSocketAddress(const sockaddr* address, socklen_t length) {
    if (address == nullptr)
        return {};
    // The length check keeps the cast from reading past the caller's bytes: a shorter buffer gives
    // an unset address, and the source's port is dropped.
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
    // The zone is the interface name where the index has one, else the number: scope 3 with no
    // such interface gives "fe80::1%3".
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
    // Two addresses of the same family that is neither IPv4 nor IPv6 compare equal, whatever else
    // they hold.
    return !a.IsSet() && !b.IsSet();
}

#include "AddressLookup.h"

#include <netdb.h>

#include "IdSocketErrors.h"
#include "IdStack.h"

namespace {

int LookUpIPv6(const std::string& name, IpAddress& address) {
    int error = WSAHOST_NOT_FOUND;
    RunLookupCooperatively([&] {
        addrinfo hints{};
        hints.ai_family = AF_INET6;
        hints.ai_socktype = SOCK_DGRAM; // one entry per address
        addrinfo* result = nullptr;
        const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
        if (rc != 0) {
            error = SocketErrorFromGai(rc); // errno read on the thread that failed
            return;
        }
        for (addrinfo* ai = result; ai; ai = ai->ai_next) {
            const IpAddress found = IpAddress::FromSocketAddress(ai->ai_addr, ai->ai_addrlen);
            if (found.IsIPv6()) {
                address = found;
                error = 0;
                break;
            }
        }
        ::freeaddrinfo(result);
    });
    return error;
}

} // namespace

int ResolveHostAddress(const std::string& host, AddressFamilyChoice choice, IpAddress& address) {
    IpAddress literal;
    if (LooksLikeIPv6Literal(host) && ParseIpLiteral(host, literal)) {
        if ((choice == AddressFamilyChoice::IPv4Only && literal.IsIPv6()) ||
            (choice == AddressFamilyChoice::IPv6Only && !literal.IsIPv6()))
            return WSAHOST_NOT_FOUND;
        address = literal;
        return 0;
    }
    if (choice == AddressFamilyChoice::IPv6Only) {
        if (ParseIpLiteral(host, literal))
            return WSAHOST_NOT_FOUND; // a dotted quad has no IPv6 address
        return LookUpIPv6(host, address);
    }
    uint32_t v4 = 0;
    const int error = ResolveIPv4(host, v4);
    if (error == 0) {
        address = IpAddress::FromV4(v4);
        return 0;
    }
    // Only a name without IPv4 addresses falls back; a resolver that failed would fail again.
    if (choice == AddressFamilyChoice::IPv4Only || error != WSAHOST_NOT_FOUND ||
        ParseIpLiteral(host, literal))
        return error;
    return LookUpIPv6(host, address) == 0 ? 0 : error;
}

std::string ReverseResolveAddress(const IpAddress& address) {
    if (!address.IsSet())
        return {};
    char name[NI_MAXHOST];
    int rc = 0;
    RunLookupCooperatively([&] {
        rc = ::getnameinfo(address.Address(), address.Length(), name, sizeof name, nullptr, 0,
                           NI_NAMEREQD);
    });
    return rc == 0 ? std::string(name) : std::string();
}

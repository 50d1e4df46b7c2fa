#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

// One IPv4 or IPv6 address as a socket takes it, with the IPv6 zone where one was given: the
// engine's address of a target, of a reply's sender and of a router (port 0, as raw ICMP
// sockets want it), and a stream server's address with its port.
struct IpAddress {
    sockaddr_storage storage{};

    int Family() const { return storage.ss_family; }
    bool IsIPv6() const { return storage.ss_family == AF_INET6; }
    bool IsSet() const { return storage.ss_family == AF_INET || storage.ss_family == AF_INET6; }
    socklen_t Length() const {
        return IsIPv6() ? socklen_t(sizeof(sockaddr_in6)) : socklen_t(sizeof(sockaddr_in));
    }
    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&storage); }
    const sockaddr_in& V4() const { return reinterpret_cast<const sockaddr_in&>(storage); }
    const sockaddr_in6& V6() const { return reinterpret_cast<const sockaddr_in6&>(storage); }

    static IpAddress FromV4(uint32_t networkOrder);
    static IpAddress FromV6(const uint8_t bytes[16], uint32_t scope = 0);
    uint16_t Port() const;
    IpAddress WithPort(uint16_t port) const;

    // From a socket address of either family, port 0 (anything else gives an unset address).
    static IpAddress FromSocketAddress(const sockaddr* address, socklen_t length);

    // The dotted quad, or the IPv6 text in its shortest form (RFC 5952) with "%zone" where
    // the address has a scope: the text every line shows.
    std::string Text() const;

    // Equal addresses and zones; the port aside.
    friend bool operator==(const IpAddress& a, const IpAddress& b);
};

// How a name is turned into an address: one lookup for both families that takes the first
// IPv4 address and else the first IPv6 one (what a typed host gets), or one family only (the
// console's -4 and -6).
enum class AddressFamilyChoice { PreferIPv4, IPv4Only, IPv6Only };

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

// The IPv4 spellings a literal may have.
enum class IPv4Spelling {
    DecimalQuad,  // four decimal numbers up to 255 joined by "." (leading zeros decimal)
    NumericForms, // inet_aton's forms instead: one to four parts, decimal, octal (a leading
                  // zero) or hexadecimal; what the resolver reads before looking anything up
    InetAddr,     // those followed by a blank and anything too (what inet_addr reads)
};

struct LiteralRules {
    IPv4Spelling ipv4 = IPv4Spelling::DecimalQuad;
    bool localhost = false; // "LOCALHOST" in any case stands for 127.0.0.1
};

// The one reader of address literals. IPv4 as the rules spell it; IPv6 text with or without
// brackets and with an optional zone ("fe80::1%eth0", "[fe80::1%2]"; a zone only for a
// link-local or multicast address, naming an interface). An IPv4-mapped IPv6 address
// (::ffff:198.51.100.5) stands for its IPv4 address: ICMPv6 cannot reach it. False for
// anything else, names and texts holding a NUL included.
bool ReadIpLiteral(const std::string& text, IpAddress& address, LiteralRules rules = {});

// ReadIpLiteral with the strict dotted quad.
bool ParseIpLiteral(const std::string& text, IpAddress& address);

// True when the text is IPv6 literal (as ParseIpLiteral reads it, mapped IPv4 included).
bool LooksLikeIPv6Literal(const std::string& text);

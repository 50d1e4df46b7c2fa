#pragma once

#include <cstddef>
#include <cstdint>

// Every ICMP socket the engine reads from hands on the same shape: a whole IPv4 datagram, or
// an ICMPv6 message behind a 40-byte IPv6 header. A raw IPv4 socket delivers that shape
// itself; a raw ICMPv6 socket and the datagram ("ping") sockets deliver only the ICMP
// message, so the receiving side writes the header from what recvmsg tells (the sender, the
// TTL or hop limit). Reports that a datagram socket gets on its error queue are written as
// the report a raw socket would have received: the reporting router as the sender, the
// report's type and code, and a quote of the request as it was sent. Addresses are in
// network byte order; fields the receiver cannot know are zero. Each returns the bytes
// written, at most `capacity` (the message is cut where it does not fit).
namespace datagram_shape {

constexpr size_t kIpv4HeaderBytes = 20;
constexpr size_t kIpv6HeaderBytes = 40;

size_t Ipv4Datagram(uint32_t source, uint8_t ttl, const uint8_t* icmp, size_t length, uint8_t* out,
                    size_t capacity);
size_t Ipv6Datagram(const uint8_t source[16], uint8_t hopLimit, const uint8_t* icmp, size_t length,
                    uint8_t* out, size_t capacity);

// A report about `sent` (the ICMP echo request as it went out, to `destination`).
size_t Ipv4Report(uint32_t reporter, uint8_t type, uint8_t code, uint32_t destination,
                  const uint8_t* sent, size_t length, uint8_t* out, size_t capacity);
size_t Ipv6Report(const uint8_t reporter[16], uint8_t type, uint8_t code,
                  const uint8_t destination[16], const uint8_t* sent, size_t length, uint8_t* out,
                  size_t capacity);

} // namespace datagram_shape

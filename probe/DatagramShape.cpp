/*
 * Builds, in the caller's buffer, the shape a raw socket would deliver: a synthetic IPv4 or IPv6
 * header written from what recvmsg reported, followed by the ICMP message. For error-queue reports
 * it writes an outer header, an ICMP header and a quoted inner header before the request as sent.
 * Each public function fills a local header array with the private writers and hands it to Join,
 * which cuts the result at capacity.
 */
#include "DatagramShape.h"

#include <algorithm>
#include <cstring>

namespace datagram_shape {

namespace {

constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolIcmp6 = 58;
constexpr size_t kIcmpHeaderBytes = 8;

void PutBigEndian16(uint8_t* at, size_t value) {
    // Lengths over 65535 are clamped rather than wrapped; e.g. 70000 is written as FF FF.
    const auto v = uint16_t(std::min<size_t>(value, 0xFFFF));
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

// Header, then as much of the payload as fits.
size_t Join(const uint8_t* header, size_t headerBytes, const uint8_t* payload, size_t length,
            uint8_t* out, size_t capacity) {
    // A capacity below the header size cuts the header itself, and the payload gets whatever room
    // is left, so the result never exceeds capacity.
    const size_t head = std::min(headerBytes, capacity);
    std::memcpy(out, header, head);
    const size_t body = std::min(length, capacity - head);
    if (body > 0)
        std::memcpy(out + head, payload, body);
    return head + body;
}

void Ipv4Header(uint8_t* h, uint32_t source, uint32_t destination, uint8_t ttl, size_t payload) {
    std::memset(h, 0, kIpv4HeaderBytes);
    // Version 4 with a 5-word header and no options; identification, flags, fragment offset and
    // checksum stay zero.
    h[0] = 0x45;
    // IPv4 total length counts the header too, e.g. 84 for a 64-byte message.
    PutBigEndian16(h + 2, kIpv4HeaderBytes + payload);
    h[8] = ttl;
    h[9] = kProtocolIcmp;
    // Addresses are copied byte for byte, already in network order.
    std::memcpy(h + 12, &source, 4);
    std::memcpy(h + 16, &destination, 4);
}

void Ipv6Header(uint8_t* h, const uint8_t* source, const uint8_t* destination, uint8_t hopLimit,
                size_t payload) {
    std::memset(h, 0, kIpv6HeaderBytes);
    // Version 6 in the top nibble; traffic class and flow label stay zero.
    h[0] = 0x60;
    // IPv6 payload length excludes the 40-byte header, unlike IPv4's total length.
    PutBigEndian16(h + 4, payload);
    h[6] = kProtocolIcmp6;
    h[7] = hopLimit;
    // A null address leaves its 16 bytes zero, as for a field the receiver cannot know.
    if (source != nullptr)
        std::memcpy(h + 8, source, 16);
    if (destination != nullptr)
        std::memcpy(h + 24, destination, 16);
}

} // namespace

size_t Ipv4Datagram(uint32_t source, uint8_t ttl, const uint8_t* icmp, size_t length, uint8_t* out,
                    size_t capacity) {
    uint8_t header[kIpv4HeaderBytes];
    // The destination is written as zero, since only the sender is passed in.
    Ipv4Header(header, source, 0, ttl, length);
    return Join(header, sizeof header, icmp, length, out, capacity);
}

size_t Ipv6Datagram(const uint8_t source[16], uint8_t hopLimit, const uint8_t* icmp, size_t length,
                    uint8_t* out, size_t capacity) {
    uint8_t header[kIpv6HeaderBytes];
    Ipv6Header(header, source, nullptr, hopLimit, length);
    return Join(header, sizeof header, icmp, length, out, capacity);
}

size_t Ipv4Report(uint32_t reporter, uint8_t type, uint8_t code, uint32_t destination,
                  const uint8_t* sent, size_t length, uint8_t* out, size_t capacity) {
    // Layout: the outer IPv4 header at 0, the ICMP header at 20 with a zero checksum and rest, the
    // quoted IPv4 header at 28, then the sent request from 48.
    uint8_t header[kIpv4HeaderBytes + kIcmpHeaderBytes + kIpv4HeaderBytes] = {};
    // The outer length covers the ICMP header, the quoted header and the quote; e.g. a 64-byte
    // request gives 20+8+20+64 = 112.
    Ipv4Header(header, reporter, 0, 0, kIcmpHeaderBytes + kIpv4HeaderBytes + length);
    header[kIpv4HeaderBytes] = type;
    header[kIpv4HeaderBytes + 1] = code;
    // The quoted header describes the request: its source is zero, its destination is as sent, and
    // its TTL is zero.
    Ipv4Header(header + kIpv4HeaderBytes + kIcmpHeaderBytes, 0, destination, 0, length);
    return Join(header, sizeof header, sent, length, out, capacity);
}

size_t Ipv6Report(const uint8_t reporter[16], uint8_t type, uint8_t code,
                  const uint8_t destination[16], const uint8_t* sent, size_t length, uint8_t* out,
                  size_t capacity) {
    // Offsets: the outer header at 0, the ICMPv6 header at 40, the quoted IPv6 header at 48, and
    // the sent request from 88.
    uint8_t header[kIpv6HeaderBytes + kIcmpHeaderBytes + kIpv6HeaderBytes] = {};
    // The payload length is 8 + 40 + length, e.g. 112 for a 64-byte request.
    Ipv6Header(header, reporter, nullptr, 0, kIcmpHeaderBytes + kIpv6HeaderBytes + length);
    header[kIpv6HeaderBytes] = type;
    header[kIpv6HeaderBytes + 1] = code;
    Ipv6Header(header + kIpv6HeaderBytes + kIcmpHeaderBytes, nullptr, destination, 0, length);
    return Join(header, sizeof header, sent, length, out, capacity);
}

} // namespace datagram_shape

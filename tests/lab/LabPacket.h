#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// IPv4/ICMP and IPv6/ICMPv6 bytes as the lab sends and records them. IPv4 addresses are
// dotted quads in this API and kept in network byte order inside (as in in_addr_t); IPv6
// addresses are text (any form inet_pton reads) and 16 bytes in network order inside.
namespace lab {

using Ipv6Address = std::array<uint8_t, 16>;

// RFC 1071 checksum over any number of bytes (an odd last byte is padded with zero).
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

uint32_t ParseAddress(const std::string& dottedQuad); // throws std::invalid_argument
std::string FormatAddress(uint32_t networkOrder);
Ipv6Address ParseAddress6(const std::string& text); // throws std::invalid_argument
std::string FormatAddress6(const Ipv6Address& address);
bool IsIpv6Address(const std::string& text);
// The canonical text of an IPv4 or IPv6 address (as inet_ntop writes it), so that
// "2001:db8:100:0::0a" and "2001:db8:100::a" name the same peer. Throws std::invalid_argument.
std::string NormalizeAddress(const std::string& text);

// A whole IPv4 datagram: a 20-byte header (correct checksum) followed by the payload.
std::vector<uint8_t> BuildIpv4(uint32_t source, uint32_t destination, uint8_t ttl, uint8_t protocol,
                               std::span<const uint8_t> payload, uint16_t identification = 0);

// A whole IPv6 datagram: the 40-byte header (no extension headers) followed by the payload.
std::vector<uint8_t> BuildIpv6(const Ipv6Address& source, const Ipv6Address& destination,
                               uint8_t hopLimit, uint8_t nextHeader,
                               std::span<const uint8_t> payload);

// Stores the ICMP checksum (offset 2) of a whole ICMP message.
void FinishIcmpChecksum(std::vector<uint8_t>& icmp);
// Stores the ICMPv6 checksum of a whole ICMPv6 message; it covers the IPv6 pseudo-header of
// the datagram that carries the message, hence the addresses.
void FinishIcmp6Checksum(std::vector<uint8_t>& icmp, const Ipv6Address& source,
                         const Ipv6Address& destination);
// The checksum over the IPv6 pseudo-header (next header 58) and the message: 0 when the
// stored checksum is right.
uint16_t Icmp6Checksum(std::span<const uint8_t> icmp, const Ipv6Address& source,
                       const Ipv6Address& destination);

// An ICMP message of `length` bytes (at least 8) as the engine writes an echo request:
// identifier and sequence low byte first, 'E' for data, checksum filled in.
std::vector<uint8_t> EchoRequest(uint16_t identifier, uint16_t sequence, size_t length = 52,
                                 uint8_t type = 8, uint8_t code = 0);

} // namespace lab

// One received IPv4 or IPv6 datagram, IP header included, with readers for the fields tests
// check. Readers of ICMP fields return 0 where the datagram is too short to hold them. For IPv6
// (no extension headers are read) Ttl() is the hop limit, Protocol() the next header (58 for
// ICMPv6), the Icmp readers read the ICMPv6 message and IcmpChecksumValid() checks the sum
// over the pseudo-header; an IPv6 header has no checksum, so HeaderChecksumValid() is true.
struct LabPacket {
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point received{};

    size_t HeaderLength() const; // bytes (40 for IPv6); 0 for something that is neither
    bool IsIpv4() const;
    bool IsIpv6() const;
    uint8_t Ttl() const;
    uint8_t Protocol() const;
    std::string Source() const;
    std::string Destination() const;
    bool HeaderChecksumValid() const;

    bool IsIcmp() const;        // ICMP in IPv4 or ICMPv6 in IPv6
    bool IsEchoRequest() const; // type 8 (IPv4) or 128 (IPv6), with a whole 8-byte header
    std::span<const uint8_t> Icmp() const; // the IP payload
    uint8_t IcmpType() const;
    uint8_t IcmpCode() const;
    bool IcmpChecksumValid() const;
    // Identifier and sequence as two readings of the same two bytes: in network byte order,
    // or low byte first (the order this program writes them in).
    uint16_t IdentifierNetworkOrder() const;
    uint16_t IdentifierLowByteFirst() const;
    uint16_t SequenceNetworkOrder() const;
    uint16_t SequenceLowByteFirst() const;
    // Echo data after the 8-byte ICMP header (the program's time stamp, zeros and payload).
    std::span<const uint8_t> EchoData() const;
};

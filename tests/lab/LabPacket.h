#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// IPv4 and ICMP bytes as the lab sends and records them. Addresses in this API are dotted
// quads; inside, IPv4 addresses are kept in network byte order (as in in_addr_t).
namespace lab {

// RFC 1071 checksum over any number of bytes (an odd last byte is padded with zero).
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

uint32_t ParseAddress(const std::string& dottedQuad); // throws std::invalid_argument
std::string FormatAddress(uint32_t networkOrder);

// A whole IPv4 datagram: a 20-byte header (correct checksum) followed by the payload.
std::vector<uint8_t> BuildIpv4(uint32_t source, uint32_t destination, uint8_t ttl, uint8_t protocol,
                               std::span<const uint8_t> payload, uint16_t identification = 0);

// Stores the ICMP checksum (offset 2) of a whole ICMP message.
void FinishIcmpChecksum(std::vector<uint8_t>& icmp);

// An ICMP message of `length` bytes (at least 8) as the engine writes an echo request:
// identifier and sequence low byte first, 'E' for data, checksum filled in.
std::vector<uint8_t> EchoRequest(uint16_t identifier, uint16_t sequence, size_t length = 52,
                                 uint8_t type = 8, uint8_t code = 0);

} // namespace lab

// One received IPv4 datagram, IP header included, with readers for the fields tests check.
// Readers of ICMP fields return 0 where the datagram is too short to hold them.
struct LabPacket {
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point received{};

    size_t HeaderLength() const; // bytes; 0 for something that is not IPv4
    uint8_t Ttl() const;
    uint8_t Protocol() const;
    std::string Source() const;
    std::string Destination() const;
    bool HeaderChecksumValid() const;

    bool IsIcmp() const;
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

#pragma once

#include <cstdint>

// Which echo request a received IPv4 datagram (IPv4 header included) is about. Shared by the
// engine's decoder and by sondrel-icmp-helper, which passes on only datagrams about the
// program's own requests. Reads only the n bytes received.
//
// Identifier and sequence number are read low byte first, the order the engine writes them.
namespace icmp_match {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestinationUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr int kIcmpHeaderBytes = 8;
constexpr int kMinIpHeaderWords = 5;
constexpr uint8_t kProtocolIcmp = 1;

enum class Names {
    TooShort, // the datagram ends before its own 8-byte ICMP header
    Echo,     // an echo reply: the identifier and sequence are its own
    Quote,    // a type other than 0 and 8 quoting an echo request received in full
    Nothing,  // an echo request (never an answer), or a report that quotes none in full
};

struct Reference {
    Names names = Names::Nothing;
    int icmpOffset = 0; // 4 × the outer header's length field
    // Where the identifier was read (the echo's own header, or the quoted request's), and
    // the checksum that covers it there; 0 when nothing was named.
    int identifierOffset = 0;
    int checksumOffset = 0;
    uint8_t type = 0; // the datagram's ICMP type (when not TooShort)
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};

// An echo request (type 8) names no request. A report (any other type but 0) names a request only
// through its quote: the 8-byte ICMP header, then the request's IPv4 header of its own length (at
// least 5 words, protocol ICMP), then the request's ICMP header (type 8), received up to the end of
// its sequence number.
Reference ReadReference(const uint8_t* datagram, int n);

// True when the datagram is about the echo request with this identifier (and sequence).
inline bool IsAbout(const Reference& r, uint16_t identifier) {
    return (r.names == Names::Echo || r.names == Names::Quote) && r.identifier == identifier;
}
inline bool IsAbout(const Reference& r, uint16_t identifier, uint16_t sequence) {
    return IsAbout(r, identifier) && r.sequence == sequence;
}

} // namespace icmp_match

#pragma once

#include <cstdint>

// Which echo request a received datagram is about: an IPv4 datagram (IPv4 header included),
// or an ICMPv6 message behind the 40-byte IPv6 header the receiving side puts before it
// (DatagramShape.h; raw ICMPv6 sockets deliver no header of their own). Shared by the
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
// ICMPv6 (RFC 4443).
constexpr uint8_t kDestinationUnreachable6 = 1;
constexpr uint8_t kPacketTooBig6 = 2;
constexpr uint8_t kTimeExceeded6 = 3;
constexpr uint8_t kParameterProblem6 = 4;
constexpr uint8_t kEchoRequest6 = 128;
constexpr uint8_t kEchoReply6 = 129;
constexpr uint8_t kProtocolIcmp6 = 58;
constexpr int kIpv6HeaderBytes = 40;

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
    uint8_t type = 0;  // the datagram's ICMP (or ICMPv6) type (when not TooShort)
    bool ipv6 = false; // an IPv6 datagram: `type` is an ICMPv6 type
    uint16_t identifier = 0;
    uint16_t sequence = 0;
};

// An echo request (type 8) names no request. A report (any other type but 0) names a request only
// through its quote: the 8-byte ICMP header, then the request's IPv4 header of its own length (at
// least 5 words, protocol ICMP), then the request's ICMP header (type 8), received up to the end of
// its sequence number. IPv6 alike: echo request 128, echo reply 129, and a report quoting the
// request's 40-byte IPv6 header (next header ICMPv6) and its ICMPv6 header.
Reference ReadReference(const uint8_t* datagram, int n);

// True when the datagram is about the echo request with this identifier (and sequence).
inline bool IsAbout(const Reference& r, uint16_t identifier) {
    return (r.names == Names::Echo || r.names == Names::Quote) && r.identifier == identifier;
}
inline bool IsAbout(const Reference& r, uint16_t identifier, uint16_t sequence) {
    return IsAbout(r, identifier) && r.sequence == sequence;
}

} // namespace icmp_match

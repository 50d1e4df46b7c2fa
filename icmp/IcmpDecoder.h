#pragma once

#include <cstdint>
#include <optional>

#include "IcmpMatch.h"
#include "IdIcmpReply.h"

// Decoding of one received datagram (an IPv4 datagram, or an ICMPv6 message behind its IPv6
// header: DatagramShape.h) against the identifier and sequence number of the
// request that is waiting. Reads only the n bytes received.
enum class DecodeOutcome { Settled, NotSettled };

// n = 0 gives the timeout answer. A datagram about the request (identifier and sequence, see
// IcmpMatch.h) fills `reply`; any other one leaves `reply` untouched and is NotSettled.
// Raises EIdIcmpException for a datagram too short for its ICMP header, and for one of
// another ICMP type than 0, 3, 8 and 11 (ICMPv6: 129, 1, 2, 3) that quotes the request.
DecodeOutcome DecodeIcmpDatagram(const uint8_t* datagram, int n, uint16_t identifier,
                                 uint16_t sequence, TReplyStatus& reply);

// The kind of answer an ICMP (ICMPv6) type gives: echo reply, unreachable (ICMPv6 also packet
// too big, which IPv4 reports as unreachable), time exceeded; none for any other type.
std::optional<TReplyKind> KindOfIcmpType(bool ipv6, uint8_t type);

// The sender, TTL (hop limit), size, type and sequence number of a datagram `about` was read from.
void FillFromDatagram(const uint8_t* datagram, int n, const icmp_match::Reference& about,
                      TReplyStatus& reply);

#pragma once

#include <cstdint>

#include "IdIcmpReply.h"

// Decoding of one received IPv4 datagram against the identifier and sequence number of the
// request that is waiting. Reads only the n bytes received.
enum class DecodeOutcome { Settled, NotSettled };

// n = 0 gives the timeout answer. A datagram about the request (identifier and sequence, see
// IcmpMatch.h) fills `reply`; any other one leaves `reply` untouched and is NotSettled.
// Raises EIdIcmpException for a datagram too short for its ICMP header, and for one of
// another ICMP type than 0, 3, 8 and 11 that quotes the request.
DecodeOutcome DecodeIcmpDatagram(const uint8_t* datagram, int n, uint16_t identifier,
                                 uint16_t sequence, TReplyStatus& reply);

#pragma once

#include <cstdint>

#include "IdIcmpReply.h"

// Decoding of one received IPv4 datagram against the sequence number of the request that
// is waiting. Reads only the n bytes received.
enum class DecodeOutcome { Settled, NotSettled };

// n = 0 gives the timeout answer. A datagram that refers to `sequence` fills `reply`;
// one about another request leaves `reply` untouched and is NotSettled. Raises
// EIdIcmpException for a datagram too short for its ICMP header or of another ICMP type.
DecodeOutcome DecodeIcmpDatagram(const uint8_t* datagram, int n, uint16_t sequence,
                                 TReplyStatus& reply);

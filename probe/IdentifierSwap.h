#pragma once

#include <cstddef>
#include <cstdint>

#include "IcmpMatch.h"

// sondrel-icmp-helper sends the program's echo requests with an identifier of its own, drawn
// from the kernel, so that no user can pick the identifier a helper sends and reads with (a
// process id can be picked by forking). It swaps identifiers on the way out and back; the
// program's requests and its matching stay as they are.

// Writes `to` (low byte first, as the engine writes it) over the identifier of the echo
// request `echo` (its ICMP message) and mends its checksum.
void SwapRequestIdentifier(uint8_t* echo, size_t length, uint16_t to);

// Writes `to` over the identifier a received datagram names (`about`, read from it), and mends
// the checksums that cover it: the echo reply's own, or the quoted request's and the report's.
void SwapReplyIdentifier(uint8_t* datagram, int n, const icmp_match::Reference& about, uint16_t to);

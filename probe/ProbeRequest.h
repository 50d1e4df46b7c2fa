#pragma once

#include <cstddef>
#include <cstdint>

#include "RawSocketHelperProtocol.h"

// The helper's reading of one request: what ping may do, no more. Pure: no system calls, so
// that it can be fuzzed on its own.
struct ProbeRequest {
    uint32_t operation = 0;
    uint32_t socket = 0;
    int32_t ttl = 0;
    uint32_t family = 0;        // AF_INET or AF_INET6 (open and send)
    uint32_t destination = 0;   // IPv4, network byte order
    uint8_t destination6[16]{}; // IPv6
    uint32_t scope = 0;         // IPv6: the zone of a link-local destination
    const uint8_t* echo = nullptr;
    size_t echoLength = 0;
};

// 0 when `bytes` is a well-formed request the helper may carry out, filling `request`;
// otherwise the errno to answer with: EINVAL for a malformed message, EAFNOSUPPORT for a family
// other than IPv4 and IPv6, EMSGSIZE for an echo request over kMaxEchoBytes, EPERM for anything
// but an echo request (IPv4: type 8, code 0, a correct checksum; IPv6: type 128, code 0, the
// kernel writing the checksum) with `identifier`, EACCES for a destination that is not unicast.
// `truncated`: the message did not fit the receive buffer. `descriptors`: how many came along
// (an open takes one for a new lane or none for a lane it has, everything else none).
int ParseProbeRequest(const uint8_t* bytes, size_t length, bool truncated, int descriptors,
                      uint16_t identifier, ProbeRequest& request);

// True for an IPv4 address (network byte order) a unicast echo may go to: not in 0.0.0.0/8,
// not multicast, reserved or the limited broadcast.
bool IsUnicastDestination(uint32_t address);
// The same for IPv6: not unspecified, not multicast, not an IPv4-mapped address.
bool IsUnicastDestination6(const uint8_t address[16]);

// The Internet checksum of `bytes` verifies (sums to all ones).
bool ChecksumVerifies(const uint8_t* bytes, size_t length);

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
    uint32_t destination = 0; // network byte order
    const uint8_t* echo = nullptr;
    size_t echoLength = 0;
};

// 0 when `bytes` is a well-formed request the helper may carry out, filling `request`;
// otherwise the errno to answer with: EINVAL for a malformed message, EMSGSIZE for an echo
// request over kMaxEchoBytes, EPERM for anything but an ICMP echo request (type 8, code 0)
// with `identifier` and a correct checksum, EACCES for a destination that is not unicast.
// `truncated`: the message did not fit the receive buffer. `descriptors`: how many came along
// (an open takes one for a new lane or none for a lane it has, everything else none).
int ParseProbeRequest(const uint8_t* bytes, size_t length, bool truncated, int descriptors,
                      uint16_t identifier, ProbeRequest& request);

// True for an IPv4 address (network byte order) a unicast echo may go to: not in 0.0.0.0/8,
// not multicast, reserved or the limited broadcast.
bool IsUnicastDestination(uint32_t address);

// The Internet checksum of `bytes` verifies (sums to all ones).
bool ChecksumVerifies(const uint8_t* bytes, size_t length);

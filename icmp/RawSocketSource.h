#pragma once

#include <cstdint>

#include "RawSocketFailure.h"

// A raw IPv4 socket: the process's own when it may open one, otherwise (ICMP only) one that
// sondrel-icmp-helper keeps for it, opened with `ttl`.
struct RawSocketOpening {
    int fd = -1;        // -1: none could be had
    uint32_t proxy = 0; // the helper's number for its socket; 0 for the process's own
    int32_t ttl = 0;    // the TTL the helper's socket was opened with
    RawSocketFailure failure;
};

RawSocketOpening OpenRawSocket(int protocol, int32_t ttl);

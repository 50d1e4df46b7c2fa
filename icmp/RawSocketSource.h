#pragma once

#include <cstddef>
#include <cstdint>

#include "RawSocketFailure.h"

class SocketProxy;

// A raw IPv4 socket: the process's own when it may open one, otherwise (ICMP only) one that
// sondrel-icmp-helper keeps for it, opened with `ttl`.
struct RawSocketOpening {
    int fd = -1;                   // -1: none could be had
    SocketProxy* keeper = nullptr; // the helper's client; nullptr for the process's own
    uint32_t proxy = 0;            // the helper's number for its socket; 0 for the process's own
    int32_t ttl = 0;               // the TTL the helper's socket was opened with
    RawSocketFailure failure;
    bool firstSent = false; // `first` went out (or failed) with the opening
    int firstError = 0;     // its errno when it failed
};

// A datagram to send as soon as the socket is open: through the helper, opening and sending
// take one round trip. A socket of the process's own leaves it to the caller.
struct FirstDatagram {
    uint32_t destination; // network byte order
    const uint8_t* bytes;
    size_t length;
};

RawSocketOpening OpenRawSocket(int protocol, int32_t ttl, const FirstDatagram* first = nullptr);

// The helper closes the sockets a command's last echoes used when it reads their closes, which
// ride with the next request; a command that ends sends them at once, without waiting for an
// answer, so that no socket stays open in the helper until the user's next command.
void SendPendingRawSocketCloses();

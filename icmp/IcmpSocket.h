#pragma once

#include <cstddef>
#include <cstdint>

#include "IpAddress.h"
#include "RawSocketFailure.h"

// What an ICMP socket is and how one was had: the values shared by the sources of sockets
// (RawSocketSource.h) and the helper's client, which is one of them.

class SocketProxy;

// The three ways to an ICMP socket, in the order they are tried: a raw socket of the
// process's own (root, or CAP_NET_RAW), an ICMP datagram ("ping") socket where the system's
// net.ipv4.ping_group_range holds the user's group (it governs ICMPv6 too), or a raw socket
// that sondrel-icmp-helper keeps for the process.
enum class IcmpSocketKind { OwnRaw, Datagram, Helper };

// An ICMP socket of one family (ICMPv6 for AF_INET6).
struct RawSocketOpening {
    int fd = -1; // -1: none could be had
    IcmpSocketKind kind = IcmpSocketKind::OwnRaw;
    int family = AF_INET;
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
    IpAddress destination;
    const uint8_t* bytes;
    size_t length;
};

#pragma once

#include <cstddef>
#include <cstdint>

#include "IpAddress.h"
#include "RawSocketFailure.h"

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

// An ICMP socket of `family` (protocol ICMP), tried in the order above beginning at `from`
// (the kind that served the run so far: the kinds before it are not tried again). Any other
// protocol: a raw IPv4 socket of the process's own, or none.
RawSocketOpening OpenRawSocket(int protocol, int32_t ttl, const FirstDatagram* first = nullptr,
                               int family = AF_INET, IcmpSocketKind from = IcmpSocketKind::OwnRaw);

// The helper closes the sockets a command's last echoes used when it reads their closes, which
// ride with the next request; a command that ends sends them at once, without waiting for an
// answer, so that no socket stays open in the helper until the user's next command.
void SendPendingRawSocketCloses();

#pragma once

#include <cstdint>

#include "IcmpSocket.h"

// An ICMP socket of `family` (protocol ICMP), tried in the order of IcmpSocketKind from `from`
// (the kind that served the run so far: the kinds before it are not tried again). Any other
// protocol: a raw IPv4 socket of the process's own, or none.
RawSocketOpening OpenRawSocket(int protocol, int32_t ttl, const FirstDatagram* first = nullptr,
                               int family = AF_INET, IcmpSocketKind from = IcmpSocketKind::OwnRaw);

// The helper closes the sockets a command's last echoes used when it reads their closes, which
// ride with the next request; a command that ends sends them at once, without waiting for an
// answer, so that no socket stays open in the helper until the user's next command.
void SendPendingRawSocketCloses();

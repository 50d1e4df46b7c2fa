#pragma once

#include <cstdint>

#include "RawSocketSource.h"

// Takes one waiting message from an ICMP socket of any kind and family, without waiting, and
// writes it in the one shape the engine reads (DatagramShape.h): a raw IPv4 socket's and the
// helper's datagrams as they come; a raw ICMPv6 socket's messages behind an IPv6 header; a
// datagram socket's replies likewise, and the reports on its error queue as the report a raw
// socket would have received. A datagram socket's kernel gives each socket an identifier of
// its own and rewrites ours: what comes back carries `identifier` again, so that matching
// stays the same on every socket.
//
// Bytes written (> 0); 0 when nothing is waiting; -1 with errno when the socket failed.
// `arrivedNs`, when given, gets the kernel's receive time (CLOCK_REALTIME, ns) where the socket
// has SO_TIMESTAMPNS on, else 0.
int ReceiveIcmpDatagram(int fd, IcmpSocketKind kind, int family, uint16_t identifier, uint8_t* out,
                        int capacity, int64_t* arrivedNs = nullptr);

// The error a report leaves pending on a datagram socket: the next receive or send fails once
// with it (taking it away), while the report itself waits on the error queue.
bool IsPendingReportError(int error);

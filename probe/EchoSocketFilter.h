#pragma once

#include <cstdint>

// Installs a kernel filter on a raw ICMP socket so that it queues only datagrams about this
// process's echo requests: echo replies and requests carrying `identifier`, and any other
// ICMP message that quotes an echo request carrying it. Everything else (other programs'
// pings, unrelated ICMP) is dropped by the kernel and never wakes the process. Returns false
// with errno set when the kernel refuses the filter; the socket then works unfiltered.
bool AttachEchoFilter(int fd, uint16_t identifier);

// The same for a raw ICMPv6 socket: echo replies carrying `identifier`, and error messages
// that quote an echo request carrying it.
bool AttachEchoFilter6(int fd, uint16_t identifier);

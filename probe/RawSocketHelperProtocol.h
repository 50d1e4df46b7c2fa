#pragma once

#include <cstddef>
#include <cstdint>

// Messages between the program and sondrel-icmp-helper over their SOCK_SEQPACKET pair (the
// helper's descriptor kHelperChannelFd). The helper keeps the raw ICMP sockets and acts for
// the program; it never passes a descriptor back.
//
// Sockets are ICMP (IPv4) or ICMPv6 (IPv6), chosen at the open.
//
// Datagrams come back on lanes: SOCK_SEQPACKET pairs the program makes, one end of which it
// passes (SCM_RIGHTS) with the first open on the lane. The helper passes on there, whole and
// IPv4 header included, every datagram the lane's raw socket receives that is about an echo
// request with the program's identifier; an ICMPv6 message behind the IPv6 header the helper
// writes for it (DatagramShape.h), as an ICMPv6 socket delivers none. A lane outlives its sockets,
// so that a new socket costs no new pair: the socket number names the lane, and an open without a
// descriptor reuses it. The helper drops a lane when the program closes its end.
//
// Every request gets exactly one answer, in order. The program may write several requests at
// once; the helper answers all it read in one wake with one message holding their answers
// (in pieces of at most kMaxAnswersPerMessage).
namespace raw_socket_helper {

constexpr int kHelperChannelFd = 3;
constexpr uint32_t kRequestMagic = 0x53524834; // "SRH4"
constexpr uint32_t kAnswerMagic = 0x53524842;  // "SRHB"
constexpr char kHelperFileName[] = "sondrel-icmp-helper";
// The largest echo request the engine sends (its buffer), and the sockets open at once.
constexpr size_t kMaxEchoBytes = 1024;
constexpr size_t kMaxOpenSockets = 16; // lanes, each with at most one socket
// Requests the helper reads in one call, and answers the program reads in one.
constexpr size_t kMaxBatch = 8;
// The most answers one message of the helper holds: a program that writes requests without
// end gets them in pieces of this many.
constexpr size_t kMaxAnswersPerMessage = 2 * kMaxOpenSockets + kMaxBatch;
// TTL value that leaves the system's default (as IP_TTL takes it).
constexpr int32_t kDefaultTtl = -1;

enum Operation : uint32_t {
    kOpen = 1,   // a raw ICMP socket of `family` with `ttl` on lane `socket` (a new lane: its
                 // descriptor)
    kSetTtl = 2, // IP_TTL (IPv6: the unicast hop limit) := `ttl`
    kSend = 3,   // send the echo request that follows the header to `destination`, with
                 // `ttl` (0: the socket's as it is; otherwise it becomes the socket's TTL)
    kClose = 4,  // close the lane's socket; the lane stays
};

struct RequestHeader {
    uint32_t magic;
    uint32_t operation;
    uint32_t socket;         // the program's number for the socket, never 0
    int32_t ttl;             // open, set TTL: 1..255 or kDefaultTtl; send: those or 0
    uint32_t family;         // open: AF_INET or AF_INET6; send: the socket's, 0 otherwise
    uint8_t destination[16]; // send: the IPv4 address (first 4 bytes) or the IPv6 address,
                             // network byte order; zero otherwise
    uint32_t scope;          // send, IPv6: the zone (interface index) of a link-local address
};

struct Answer {
    uint32_t magic;
    uint32_t operation; // as asked, 0 when the request was unreadable
    int32_t error;      // 0, or the errno of the failure or refusal
};

} // namespace raw_socket_helper

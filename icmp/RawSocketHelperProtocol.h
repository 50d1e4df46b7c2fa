#pragma once

#include <cstddef>
#include <cstdint>

// Messages between the program and sondrel-icmp-helper over their SOCK_SEQPACKET pair (the
// helper's descriptor kHelperChannelFd). The helper keeps the raw ICMP sockets and acts for
// the program; it never passes a descriptor back.
//
// Every request gets exactly one answer, in order. An open carries one descriptor
// (SCM_RIGHTS): the helper's end of a SOCK_SEQPACKET pair the program made for that socket,
// on which the helper passes on, whole and IPv4 header included, every datagram the raw
// socket receives that is about an echo request with the program's identifier.
namespace raw_socket_helper {

constexpr int kHelperChannelFd = 3;
constexpr uint32_t kRequestMagic = 0x53524832; // "SRH2"
constexpr uint32_t kAnswerMagic = 0x53524842;  // "SRHB"
constexpr char kHelperFileName[] = "sondrel-icmp-helper";
// The largest echo request the engine sends (its buffer), and the sockets open at once.
constexpr size_t kMaxEchoBytes = 1024;
constexpr size_t kMaxOpenSockets = 16;
// TTL value that leaves the system's default (as IP_TTL takes it).
constexpr int32_t kDefaultTtl = -1;

enum Operation : uint32_t {
    kOpen = 1,   // a raw ICMP socket with `ttl`, named `socket` from now on
    kSetTtl = 2, // IP_TTL := `ttl`
    kSend = 3,   // send the echo request that follows the header to `destination`
    kClose = 4,  // close the socket (also done when the program closes its end of the pair)
};

struct RequestHeader {
    uint32_t magic;
    uint32_t operation;
    uint32_t socket;      // the program's number for the socket, never 0
    int32_t ttl;          // open, set TTL: 1..255 or kDefaultTtl
    uint32_t destination; // send: IPv4 address, network byte order
};

struct Answer {
    uint32_t magic;
    uint32_t operation; // as asked, 0 when the request was unreadable
    int32_t error;      // 0, or the errno of the failure or refusal
};

} // namespace raw_socket_helper

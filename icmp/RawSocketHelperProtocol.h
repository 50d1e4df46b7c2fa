#pragma once

#include <cstdint>

// Messages between the program and sondrel-icmp-helper over their SOCK_SEQPACKET pair.
// The helper holds the pair as descriptor kHelperChannelFd. Each request asks for one raw
// IPv4 socket; the answer carries the descriptor (SCM_RIGHTS) when `error` is 0, otherwise
// the errno of the failure. The helper serves IPPROTO_ICMP only.
namespace raw_socket_helper {

constexpr int kHelperChannelFd = 3;
constexpr uint32_t kRequestMagic = 0x53524831; // "SRH1"
constexpr uint32_t kAnswerMagic = 0x53524841;  // "SRHA"
constexpr char kHelperFileName[] = "sondrel-icmp-helper";

struct Request {
    uint32_t magic;
    int32_t protocol;
};

struct Answer {
    uint32_t magic;
    int32_t error;
};

} // namespace raw_socket_helper

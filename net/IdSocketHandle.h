#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "IpAddress.h"

class SocketProxy;

// Holds at most one socket: either the process's own, or one that another process keeps for
// it (sondrel-icmp-helper's raw sockets: `keeper` reaches it, `proxy` names the socket there,
// and the descriptor receives its datagrams). Either way the descriptor is what a wait
// selects on and what recv reads from.
class TIdSocketHandle {
public:
    TIdSocketHandle() = default;
    ~TIdSocketHandle() { CloseSocket(); }
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    bool HandleAllocated() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    // `ttl`: the TTL the keeper opened its socket with.
    void Allocate(int fd, SocketProxy* keeper = nullptr, uint32_t proxy = 0, int32_t ttl = 0,
                  int family = AF_INET);
    int Family() const { return family_; }
    // IP_TTL (IPv6: the unicast hop limit); 0 or the errno of the failure.
    int SetTtl(int32_t ttl);
    // sendto; the bytes sent, or -1 with errno.
    ssize_t SendTo(const IpAddress& to, const uint8_t* bytes, size_t length);
    // Marks the handle empty, then closes the socket (the helper's too, whose descriptor goes
    // back to the helper's client); results ignored.
    void CloseSocket();

private:
    int fd_ = -1;
    SocketProxy* keeper_ = nullptr;
    uint32_t proxy_ = 0;
    int32_t proxy_ttl_ = 0; // the keeper's socket has it already: no round trip to set it again
    int family_ = AF_INET;
};

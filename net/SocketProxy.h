#pragma once

#include <cstddef>
#include <cstdint>

// Keeps sockets for this process in another one (sondrel-icmp-helper's client is the one):
// a socket handle holding such a socket sends, sets the TTL and closes through it. The socket
// layer knows only this much of the helper, so it does not depend on the client above it.
struct IpAddress;

class SocketProxy {
public:
    // 0, or the errno of the failure.
    virtual int SetTtl(uint32_t number, int32_t ttl) = 0;
    virtual int Send(uint32_t number, const IpAddress& to, const uint8_t* bytes, size_t length) = 0;
    // No answer: the keeper closes its socket when it sees fit.
    virtual void Close(uint32_t number) = 0;

protected:
    ~SocketProxy() = default;
};

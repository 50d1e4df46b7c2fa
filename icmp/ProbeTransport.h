#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "IpAddress.h"

// What a ProbeScheduler needs of the sockets: sending one echo request, reading what came
// back without waiting, and the descriptors to wait on. Real sockets are RawSocketTransport;
// tests put a scripted one in its place.
class ProbeTransport {
public:
    virtual ~ProbeTransport() = default;

    // Sends `bytes` to `to` with this TTL (hop limit); raises the socket layer's failures
    // (EIdInvalidSocket when no socket can be had at all).
    virtual void Send(const IpAddress& to, int32_t ttl, const uint8_t* bytes, size_t length) = 0;
    // One waiting datagram in the engine's one shape (DatagramShape.h) from any open socket,
    // without waiting: bytes written, 0 when nothing waits, -1 with `socketError` set when a
    // socket failed. `arrivedNs` gets the kernel's receive time (CLOCK_REALTIME) or 0.
    virtual int Receive(uint8_t* out, int capacity, int64_t& arrivedNs, int& socketError) = 0;
    // The descriptors answers arrive on (none before the first send).
    virtual std::vector<int> Descriptors() const = 0;
    // The identifier every request carries and every answer is matched on.
    virtual uint16_t Identifier() const = 0;
};

// The scheduler's time: monotonic for paces and deadlines, the wall clock for answers the
// kernel time-stamps (nanoseconds both).
class ProbeClock {
public:
    virtual ~ProbeClock() = default;
    virtual int64_t MonotonicNs() = 0;
    virtual int64_t WallNs() = 0;

    // CLOCK_MONOTONIC and CLOCK_REALTIME.
    static ProbeClock& System();
};

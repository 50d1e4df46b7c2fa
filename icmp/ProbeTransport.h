#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IpAddress.h"

// What a probe is: an ICMP echo request (the default), or a UDP datagram or a TCP connect to a
// port, which need no right to send and pass where echo requests are filtered.
enum class ProbeKind { IcmpEcho, Udp, Tcp };

inline constexpr uint16_t kDefaultUdpProbePort = 33434;
inline constexpr uint16_t kDefaultTcpProbePort = 443;
// Fixed flows (source ports) a UDP or TCP trace or watch may probe at once.
inline constexpr int kMostFlows = 64;

// The port a probe kind goes to when none is given (0).
inline uint16_t ProbePortOf(ProbeKind kind, uint16_t port) {
    if (port != 0)
        return port;
    return kind == ProbeKind::Tcp ? kDefaultTcpProbePort : kDefaultUdpProbePort;
}

// "icmp", "udp" or "tcp".
const char* ProbeKindName(ProbeKind kind);

// One UDP or TCP probe as a transport sends it. A flow is a fixed source port of the run: every
// probe of one flow looks the same to a router that balances load on the ports.
struct FlowProbe {
    IpAddress to;
    int32_t ttl = 64;
    ProbeKind kind = ProbeKind::Udp;
    uint16_t port = 0;
    int flow = 0;
    uint16_t sequence = 0; // UDP: carried in the payload, handed back with a router's quote
    int32_t size = 0;      // UDP: the whole IP packet in bytes (0: as small as it goes)
};

// What came back about one UDP or TCP probe.
struct FlowReport {
    uint16_t sequence = 0;
    // UDP: the target's port-unreachable; TCP: the connection established or refused.
    bool answer = false;
    IpAddress from; // the reporting router or host; the target for an answer
    bool ipv6 = false;
    uint8_t type = 0, code = 0; // the ICMP (ICMPv6) report's; 0 for a TCP answer
    int32_t mtu = 0;            // the next hop's MTU of a fragmentation-needed / too-big report
    int64_t arrivedNs = 0;      // the kernel's receive time (CLOCK_REALTIME) or 0
};

// A probe too big for the path as this host already knows it (a local EMSGSIZE).
class FlowTooBig : public std::exception {
public:
    explicit FlowTooBig(int32_t mtu) : mtu_(mtu) {}
    int32_t Mtu() const { return mtu_; }
    const char* what() const noexcept override { return "Message too long."; }

private:
    int32_t mtu_;
};

// What a ProbeScheduler needs of the sockets: sending one echo request, reading what came
// back without waiting, and the descriptors to wait on. Real sockets are RawSocketTransport;
// tests put a scripted one in its place.
class ProbeTransport {
public:
    virtual ~ProbeTransport() = default;

    // Sends `bytes` to `to` with this TTL (hop limit); raises the socket layer's failures
    // (EIdInvalidSocket when no socket can be had at all).
    virtual void Send(const IpAddress& to, int32_t ttl, const uint8_t* bytes, size_t length) = 0;
    // Opens what a send to `to` with this TTL needs (the socket, the helper and its start)
    // without sending, so that the time of the first send is the send's alone; the scheduler
    // calls it before it stamps each echo request's send time. Raises as Send would.
    virtual void Ready(const IpAddress& /*to*/, int32_t /*ttl*/) {}
    // One waiting datagram in the engine's one shape (DatagramShape.h) from any open socket,
    // without waiting: bytes written, 0 when nothing waits, -1 with `socketError` set when a
    // socket failed. `arrivedNs` gets the kernel's receive time (CLOCK_REALTIME) or 0.
    virtual int Receive(uint8_t* out, int capacity, int64_t& arrivedNs, int& socketError) = 0;
    // The descriptors answers arrive on (none before the first send).
    virtual std::vector<int> Descriptors() const = 0;
    // The identifier every request carries and every answer is matched on.
    virtual uint16_t Identifier() const = 0;

    // UDP and TCP probes, for a transport that carries them (the others raise). Raises the
    // socket layer's failures, FlowTooBig for a datagram over the known path MTU.
    virtual void SendFlow(const FlowProbe& probe);
    // One report or answer about a UDP or TCP probe, without waiting: 1 with `out` filled, 0
    // when nothing waits, -1 with `socketError` set when a socket failed.
    virtual int ReceiveFlow(FlowReport& /*out*/, int& /*socketError*/) { return 0; }
    // True while the flow cannot take another probe (a TCP flow's one connect is out): the
    // scheduler holds that flow's next probe until the one out has settled.
    virtual bool FlowBusy(ProbeKind /*kind*/, int /*flow*/) const { return false; }
    // The scheduler is done with this UDP or TCP probe (settled or dropped).
    virtual void FlowSettled(uint16_t /*sequence*/) {}
    // A flow's source port once its first probe went out; 0 before, or for none.
    virtual uint16_t SourcePort(ProbeKind /*kind*/, int /*flow*/) const { return 0; }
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

#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "ProbeTransport.h"

// A ProbeTransport for UDP and TCP probes over ordinary sockets: no raw socket, no capability,
// no helper. Routers' reports come from each socket's error queue (IP_RECVERR, IPV6_RECVERR).
//
// UDP: one datagram socket per flow, bound once to a port the kernel picks and kept for the
// run, connected to the target's port, don't-fragment on; the TTL is set before each send and
// the probe's sequence rides in the payload, which the error queue hands back with the quote.
// The target's answer is its port-unreachable report.
//
// TCP: one non-blocking connect per probe from the flow's fixed port (SO_REUSEADDR; closed
// with SO_LINGER 0 so that the next probe can have the same four addresses at once), so a flow
// has one probe out at a time (FlowBusy). Established or refused is the target's answer.
//
// The sockets are watched through one epoll descriptor (Descriptors), however many flows.
class FlowSocketTransport final : public ProbeTransport {
public:
    FlowSocketTransport();
    ~FlowSocketTransport() override;
    FlowSocketTransport(const FlowSocketTransport&) = delete;
    FlowSocketTransport& operator=(const FlowSocketTransport&) = delete;

    // Echo requests are not carried: raises.
    void Send(const IpAddress& to, int32_t ttl, const uint8_t* bytes, size_t length) override;
    int Receive(uint8_t*, int, int64_t&, int&) override { return 0; }
    std::vector<int> Descriptors() const override;
    uint16_t Identifier() const override { return 0; }

    void SendFlow(const FlowProbe& probe) override;
    int ReceiveFlow(FlowReport& out, int& socketError) override;
    bool FlowBusy(ProbeKind kind, int flow) const override;
    void FlowSettled(uint16_t sequence) override;

    // The flow's source port once its first probe went out; 0 before.
    uint16_t SourcePort(ProbeKind kind, int flow) const override;
    // The largest packet the route to `to` takes as this host knows it (the outgoing
    // interface's MTU until a report says less); 0 when it cannot be told.
    static int32_t PathMtu(const IpAddress& to, uint16_t port);

private:
    struct Flow {
        int fd = -1;       // UDP: the flow's socket; TCP: the connect out, if any
        uint16_t port = 0; // the source port, kept for the run
        int family = 0;
        bool busy = false;     // TCP: a connect is out
        uint16_t sequence = 0; // TCP: the probe that connect is
        IpAddress to;          // TCP: where it goes
    };
    using Key = std::tuple<ProbeKind, int, int>; // kind, flow, family

    Flow& FlowFor(const FlowProbe& probe);
    void SendUdp(Flow& flow, const FlowProbe& probe);
    void SendTcp(Flow& flow, const FlowProbe& probe);
    // One entry of a socket's error queue: 1 with `out` filled, 0 for none or one to pass over.
    int ReadErrorQueue(int fd, ProbeKind kind, FlowReport& out, bool& taken);
    void CloseTcp(Flow& flow);
    void Watch(int fd, bool tcp);

    int epoll_ = -1;
    std::map<Key, Flow> flows_;
    std::map<uint16_t, Key> tcpOut_; // sequence -> flow of each connect out
};

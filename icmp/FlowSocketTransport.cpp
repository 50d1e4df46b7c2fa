/*
 * Sends UDP and TCP probes over ordinary non-blocking sockets and turns the ICMP reports read from
 * each socket's error queue, together with TCP connect outcomes, into FlowReports. SendFlow finds
 * or creates the Flow keyed by kind, flow number and family. UDP keeps one connected socket per
 * flow, while TCP opens a fresh connect per probe from the flow's remembered port and records it
 * in tcpOut_ by sequence. Every socket is registered with the single epoll descriptor, which
 * ReceiveFlow polls without waiting: error-queue entries first, then UDP data is discarded and a
 * finished connect becomes an answer. A report, a finished connect or FlowSettled closes a TCP
 * connect, freeing the flow for its next probe.
 */
#include "FlowSocketTransport.h"

#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "IdException.h"
#include "IdSocketErrors.h"
#include "UniqueFd.h"

namespace {

// A UDP probe's payload starts with these two bytes and the sequence, high byte first; the
// rest is zeros up to the probe's size.
constexpr uint8_t kMagic[2] = {'S', 'd'};
// The magic and the sequence fill four bytes, so a payload is never shorter, and a quote shorter
// than this cannot name a probe.
constexpr int kSmallestPayload = 4;
// Subtracted, together with the IP header, from probe.size so that the whole datagram on the wire
// comes to probe.size bytes.
constexpr int kUdpHeader = 8;

[[noreturn]] void RaiseErrno(int error) {
    throw EIdSocketError(SocketErrorFromErrno(error));
}

// Any setsockopt failure raises, so a socket is only kept once every required option took.
void SetInt(int fd, int level, int name, int value) {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
        RaiseErrno(errno);
}

// A report of an earlier probe sets the socket's pending error, which the next send hands
// back instead of sending once; the report itself waits in the error queue.
bool IsPendingReport(int error) {
    // On a send, these errors are taken as a stale report of an earlier probe rather than a
    // failure of this one; SendUdp sends again after them a bounded number of times.
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
           error == EPROTO || error == EHOSTDOWN || error == ENETDOWN || error == EACCES ||
           error == ENOPROTOOPT || error == EOPNOTSUPP || error == ETIMEDOUT;
}

// IPv6 sets the unicast hop limit; every other family sets IP_TTL.
void SetTtl(int fd, int family, int32_t ttl) {
    if (family == AF_INET6)
        SetInt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, ttl);
    else
        SetInt(fd, IPPROTO_IP, IP_TTL, ttl);
}

// Failing to enable the error queue raises, because without it no router's report could be read;
// only the time stamp option may fail quietly.
void SetReceiveErrors(int fd, int family) {
    if (family == AF_INET6)
        SetInt(fd, IPPROTO_IPV6, IPV6_RECVERR, 1);
    else
        SetInt(fd, IPPROTO_IP, IP_RECVERR, 1);
    // A time stamp is a refinement: without it a report is timed when it is read.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// The wildcard address with port 0, so that a bind lets the kernel pick the port; SendTcp replaces
// the port with the flow's own.
IpAddress AnyOf(int family) {
    if (family == AF_INET6) {
        const uint8_t any[16]{};
        return IpAddress::FromV6(any);
    }
    return IpAddress::FromV4(0);
}

// Reads back the port the kernel assigned at bind and converts it from network order.
uint16_t LocalPort(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        RaiseErrno(errno);
    return local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
}

// The MTU the kernel holds for the socket's connected route; 0 when the query fails.
int32_t SocketMtu(int fd, int family) {
    int mtu = 0;
    socklen_t length = sizeof mtu;
    const int failed = family == AF_INET6 ? ::getsockopt(fd, IPPROTO_IPV6, IPV6_MTU, &mtu, &length)
                                          : ::getsockopt(fd, IPPROTO_IP, IP_MTU, &mtu, &length);
    return failed != 0 ? 0 : mtu;
}

} // namespace

// IcmpEcho, and any value outside the enum, fall through to "icmp".
const char* ProbeKindName(ProbeKind kind) {
    switch (kind) {
    case ProbeKind::Udp:
        return "udp";
    case ProbeKind::Tcp:
        return "tcp";
    case ProbeKind::IcmpEcho:
        break;
    }
    return "icmp";
}

// Default for transports that carry only echo requests; FlowSocketTransport overrides it.
void ProbeTransport::SendFlow(const FlowProbe&) {
    throw std::logic_error("this transport sends echo requests only");
}

// A failure raises, so a constructed transport always holds a valid epoll descriptor.
FlowSocketTransport::FlowSocketTransport() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0)
        RaiseErrno(errno);
}

// TCP flows go through CloseTcp, which also deregisters from epoll; UDP sockets are closed
// directly because the epoll descriptor is closed right after.
FlowSocketTransport::~FlowSocketTransport() {
    for (auto& [key, flow] : flows_) {
        if (std::get<0>(key) == ProbeKind::Tcp)
            CloseTcp(flow);
        else if (flow.fd >= 0)
            ::close(flow.fd);
    }
    ::close(epoll_);
}

void FlowSocketTransport::Send(const IpAddress&, int32_t, const uint8_t*, size_t) {
    throw std::logic_error("UDP and TCP probes only");
}

// One descriptor however many flows: it becomes readable when any watched socket is ready, so a
// caller waits on it alone.
std::vector<int> FlowSocketTransport::Descriptors() const {
    return {epoll_};
}

// UDP watches EPOLLIN so that the target's data can be drained. Registering a descriptor that is
// already in the set fails and raises.
void FlowSocketTransport::Watch(int fd, bool tcp) {
    epoll_event event{};
    // A report in the error queue shows as EPOLLERR (always watched); a connect's end as out.
    event.events = tcp ? EPOLLOUT : EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
        RaiseErrno(errno);
}

// operator[] creates a default Flow (fd -1, port 0) for a flow's first probe; the same flow number
// towards IPv4 and IPv6 gets two separate flows.
FlowSocketTransport::Flow& FlowSocketTransport::FlowFor(const FlowProbe& probe) {
    Flow& flow = flows_[Key{probe.kind, probe.flow, probe.to.Family()}];
    flow.family = probe.to.Family();
    return flow;
}

// IPv4 is searched first, so a flow number used in both families reports its IPv4 port.
uint16_t FlowSocketTransport::SourcePort(ProbeKind kind, int flow) const {
    for (const int family : {AF_INET, AF_INET6})
        if (const auto it = flows_.find(Key{kind, flow, family}); it != flows_.end())
            return it->second.port;
    return 0;
}

// A UDP flow is never busy, since its socket takes any number of datagrams.
bool FlowSocketTransport::FlowBusy(ProbeKind kind, int flow) const {
    if (kind != ProbeKind::Tcp)
        return false;
    for (const int family : {AF_INET, AF_INET6})
        if (const auto it = flows_.find(Key{kind, flow, family}); it != flows_.end())
            if (it->second.busy)
                return true;
    return false;
}

void FlowSocketTransport::SendFlow(const FlowProbe& probe) {
    Flow& flow = FlowFor(probe);
    if (probe.kind == ProbeKind::Tcp)
        SendTcp(flow, probe);
    else
        SendUdp(flow, probe);
}

// The socket is made only for the flow's first probe. UniqueFd closes it if any setup step raises,
// so a failed setup leaves flow.fd at -1 and the next probe tries again.
void FlowSocketTransport::SendUdp(Flow& flow, const FlowProbe& probe) {
    const int family = probe.to.Family();
    if (flow.fd < 0) {
        UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.Get() < 0)
            RaiseErrno(errno);
        SetReceiveErrors(fd.Get(), family);
        // Don't fragment, and send what the interface takes whatever the route has learnt, so
        // that every report of a smaller MTU on the way comes back to us.
        if (family == AF_INET6) {
            SetInt(fd.Get(), IPPROTO_IPV6, IPV6_MTU_DISCOVER, IPV6_PMTUDISC_PROBE);
            SetInt(fd.Get(), IPPROTO_IPV6, IPV6_DONTFRAG, 1);
        } else {
            SetInt(fd.Get(), IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_PROBE);
        }
        const IpAddress any = AnyOf(family);
        if (::bind(fd.Get(), any.Address(), any.Length()) != 0)
            RaiseErrno(errno);
        const IpAddress to = probe.to.WithPort(probe.port);
        if (::connect(fd.Get(), to.Address(), to.Length()) != 0)
            RaiseErrno(errno);
        flow.port = LocalPort(fd.Get());
        Watch(fd.Get(), false);
        flow.fd = fd.Release();
    }
    SetTtl(flow.fd, family, probe.ttl);
    // A 20-byte IPv4 header without options, or the 40-byte IPv6 header. Example: size 60 over
    // IPv4 gives a payload of 60 - 28 = 32 bytes; size 20 gives max(4, -8) = 4 bytes.
    const int header = (family == AF_INET6 ? 40 : 20) + kUdpHeader;
    std::vector<uint8_t> payload(size_t(std::max(kSmallestPayload, probe.size - header)), 0);
    payload[0] = kMagic[0];
    payload[1] = kMagic[1];
    // The sequence is written high byte first, matching how ReadErrorQueue reads it back.
    payload[2] = uint8_t(probe.sequence >> 8);
    payload[3] = uint8_t(probe.sequence);
    // EINTR retries without limit. A pending-report error continues on attempts 0, 1 and 2 and
    // raises on attempt 3, so a probe is tried at most four times. Each such error clears the
    // socket's pending error for the next try.
    for (int attempt = 0;; ++attempt) {
        if (::send(flow.fd, payload.data(), payload.size(), 0) >= 0)
            return;
        const int error = errno;
        // FlowTooBig carries the socket's route MTU, or 0 when it cannot be read.
        if (error == EMSGSIZE) {
            // The kernel also queued a local report of it: not a router's, passed over.
            throw FlowTooBig(SocketMtu(flow.fd, family));
        }
        if (error == EINTR || (IsPendingReport(error) && attempt < 3))
            continue;
        RaiseErrno(error);
    }
}

// Each probe gets a new socket; a flow that still has a connect out raises instead.
void FlowSocketTransport::SendTcp(Flow& flow, const FlowProbe& probe) {
    const int family = probe.to.Family();
    if (flow.busy)
        throw std::logic_error("a TCP flow takes one probe at a time");
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        RaiseErrno(errno);
    // SO_REUSEADDR lets the new socket bind the port the flow's previous connect used.
    SetInt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, 1);
    // Linger on with a zero timeout makes close reset the connection at once.
    const linger abort{1, 0};
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0)
        RaiseErrno(errno);
    SetReceiveErrors(fd.Get(), family);
    SetTtl(fd.Get(), family, probe.ttl);
    // The first probe binds port 0 and records the kernel's choice; every later probe binds that
    // same port.
    const IpAddress local = AnyOf(family).WithPort(flow.port);
    if (::bind(fd.Get(), local.Address(), local.Length()) != 0)
        RaiseErrno(errno);
    if (flow.port == 0)
        flow.port = LocalPort(fd.Get());
    const IpAddress to = probe.to.WithPort(probe.port);
    // EINPROGRESS is the normal non-blocking start; an immediate refusal is also kept, since it
    // counts as the target's answer once epoll reports the socket.
    if (::connect(fd.Get(), to.Address(), to.Length()) != 0 && errno != EINPROGRESS &&
        errno != ECONNREFUSED)
        RaiseErrno(errno);
    // A connect settled at once (a refusal on this host) still shows as writable.
    Watch(fd.Get(), true);
    // The descriptor is taken from UniqueFd only after Watch succeeded; an earlier failure closes
    // it and leaves the flow idle.
    flow.fd = fd.Release();
    flow.busy = true;
    flow.sequence = probe.sequence;
    flow.to = probe.to;
    // A later connect with the same sequence overwrites this entry.
    tcpOut_[probe.sequence] = Key{probe.kind, probe.flow, family};
}

// The descriptor leaves epoll before it is closed. The port stays in the flow, so the next probe
// reuses it.
void FlowSocketTransport::CloseTcp(Flow& flow) {
    if (flow.fd >= 0) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, flow.fd, nullptr);
        ::close(flow.fd); // SO_LINGER 0: no TIME_WAIT; the port is free for the next probe
    }
    flow.fd = -1;
    flow.busy = false;
}

// Sequences without a connect on record, such as UDP probes, are ignored.
void FlowSocketTransport::FlowSettled(uint16_t sequence) {
    const auto it = tcpOut_.find(sequence);
    if (it == tcpOut_.end())
        return;
    const auto flow = flows_.find(it->second);
    tcpOut_.erase(it);
    // The entry is erased either way, but the connect is closed only if the flow is still busy
    // with this very sequence, so a stale sequence never closes a newer probe.
    if (flow != flows_.end() && flow->second.busy && flow->second.sequence == sequence)
        CloseTcp(flow->second);
}

// One non-blocking read of the error queue. taken says whether an entry was consumed, so a caller
// can loop on a 0 result until the queue is empty. On -1, errno still holds the read's failure.
// The 64 data bytes receive the start of the quoted probe's payload.
int FlowSocketTransport::ReadErrorQueue(int fd, ProbeKind kind, FlowReport& out, bool& taken) {
    uint8_t data[64];
    alignas(cmsghdr) char control[512];
    iovec io{data, sizeof data};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &h, MSG_ERRQUEUE | MSG_DONTWAIT);
    taken = n >= 0;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    const sock_extended_err* error = nullptr;
    int64_t arrived = 0;
    // Collects the kernel's receive time stamp and the extended error; either may be absent.
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            arrived = int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                   (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
            error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        }
    }
    // Only reports that came in by ICMP or ICMPv6 are filled in.
    if (error == nullptr ||
        (error->ee_origin != SO_EE_ORIGIN_ICMP && error->ee_origin != SO_EE_ORIGIN_ICMP6))
        return 0; // a local report (a datagram over the MTU): the send said so already
    const bool ipv6 = error->ee_origin == SO_EE_ORIGIN_ICMP6;
    // The offender is the host or router that sent the report.
    const auto* offender = SO_EE_OFFENDER(error);
    out.from =
        IpAddress::FromSocketAddress(offender, ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    out.ipv6 = ipv6;
    out.type = error->ee_type;
    out.code = error->ee_code;
    out.arrivedNs = arrived;
    // Packet too big: IPv6 type 2, or IPv4 type 3 code 4; ee_info then holds the next hop's MTU.
    const bool tooBig = ipv6 ? error->ee_type == 2 : (error->ee_type == 3 && error->ee_code == 4);
    out.mtu = tooBig ? int32_t(error->ee_info) : 0;
    // Port unreachable: IPv6 type 1 code 4, or IPv4 type 3 code 3.
    const bool portUnreachable = ipv6 ? (error->ee_type == 1 && error->ee_code == 4)
                                      : (error->ee_type == 3 && error->ee_code == 3);
    if (kind == ProbeKind::Udp) {
        // The quote's payload names the probe; a router that quoted too little names none.
        if (n < kSmallestPayload || data[0] != kMagic[0] || data[1] != kMagic[1])
            return 0;
        // For example, payload bytes 0x01 0x2C give sequence 300.
        out.sequence = uint16_t(data[2] << 8 | data[3]);
        out.answer = portUnreachable;
    } else {
        // A TCP connect is one probe; its refusal by the target's ICMP counts as an answer
        // only where the target's own port said so.
        out.answer = portUnreachable;
    }
    return 1;
}

// epoll_wait with a zero timeout never blocks, and it handles up to 16 ready sockets per call. It
// returns on the first report; epoll is level-triggered, so sockets still ready show up again on
// the next call. It returns 1 with `out` filled, 0 when nothing is ready, and -1 with socketError
// on a failed read.
int FlowSocketTransport::ReceiveFlow(FlowReport& out, int& socketError) {
    epoll_event events[16];
    const int ready = ::epoll_wait(epoll_, events, 16, 0);
    for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        // A linear search by descriptor; a descriptor no longer held by any flow is skipped.
        auto flow = std::find_if(flows_.begin(), flows_.end(),
                                 [fd](const auto& f) { return f.second.fd == fd; });
        if (flow == flows_.end())
            continue;
        const ProbeKind kind = std::get<0>(flow->first);
        Flow& f = flow->second;
        for (;;) {
            bool taken = false;
            out = FlowReport{};
            const int n = ReadErrorQueue(fd, kind, out, taken);
            if (n < 0) {
                socketError = errno;
                return -1;
            }
            if (n == 1) {
                if (kind == ProbeKind::Tcp) {
                    out.sequence = f.sequence;
                    CloseTcp(f); // its connect is over: the router's report ended it
                }
                return 1;
            }
            // Entries passed over are consumed and the next one is read; the loop stops once the
            // queue is empty.
            if (!taken)
                break;
        }
        if (kind == ProbeKind::Udp) {
            // Whatever the target sends back on the port is no report: read and dropped.
            uint8_t discard[256];
            while (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) >= 0) {
            }
            continue;
        }
        // A TCP socket is only examined while a connect is out and its completion has been
        // signalled.
        if (!f.busy || (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 && error != ECONNREFUSED) {
            // Ended without a report we can read (a local failure): the deadline settles it.
            CloseTcp(f);
            continue;
        }
        out = FlowReport{};
        out.sequence = f.sequence;
        out.answer = true;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        // Only an established connection has a peer to read.
        if (error == 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
            out.from = IpAddress::FromSocketAddress(reinterpret_cast<sockaddr*>(&peer), peerLength);
        out.ipv6 = f.family == AF_INET6;
        if (!out.from.IsSet())
            out.from = f.to; // refused: the connection has no peer any more
        // The probe is finished, so the flow becomes free at once. A later FlowSettled for it
        // finds the flow idle and only drops the tcpOut_ entry.
        CloseTcp(f);
        return 1;
    }
    return 0;
}

// Connecting a datagram socket sends nothing but makes the kernel pick the route and source
// address. That source address is matched to an interface through getifaddrs, and the interface's
// MTU is read with SIOCGIFMTU. Failing that, the route MTU is used. It returns 0 if the socket or
// the connect fails.
int32_t FlowSocketTransport::PathMtu(const IpAddress& to, uint16_t port) {
    UniqueFd fd(::socket(to.Family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return 0;
    const IpAddress at = to.WithPort(port);
    if (::connect(fd.Get(), at.Address(), at.Length()) != 0)
        return 0;
    // The interface's MTU, not the route's: what an earlier run learnt is measured again.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        const IpAddress source =
            IpAddress::FromSocketAddress(reinterpret_cast<sockaddr*>(&local), length);
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            std::string name;
            // Stops at the first interface holding the source address.
            for (const ifaddrs* a = list; a != nullptr && name.empty(); a = a->ifa_next)
                if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == to.Family() &&
                    IpAddress::FromSocketAddress(a->ifa_addr, a->ifa_addr->sa_family == AF_INET6
                                                                  ? sizeof(sockaddr_in6)
                                                                  : sizeof(sockaddr_in)) == source)
                    name = a->ifa_name;
            ::freeifaddrs(list);
            ifreq request{};
            // The name must leave room for the terminating zero; request was zero-initialised, so
            // the copy stays terminated.
            if (!name.empty() && name.size() < sizeof request.ifr_name) {
                std::memcpy(request.ifr_name, name.data(), name.size());
                if (::ioctl(fd.Get(), SIOCGIFMTU, &request) == 0 && request.ifr_mtu > 0)
                    return request.ifr_mtu;
            }
        }
    }
    return SocketMtu(fd.Get(), to.Family());
}

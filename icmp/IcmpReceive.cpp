/*
 * Reads one waiting message from an ICMP socket without blocking and rewrites it into the datagram
 * shape the engine reads. Read fills a Message with the payload and what the ancillary data
 * carried: receive time, TTL or hop limit, and an error-queue report with its reporter's address.
 * Shape and ShapeReport pass those to the datagram_shape builders. A datagram socket is read error
 * queue first and gets the caller's identifier back before shaping. The other kinds are read once,
 * straight into the caller's buffer where the message is already whole.
 */
#include "IcmpReceive.h"

#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DatagramShape.h"

namespace {

// The Message's own buffer: recvmsg keeps only as many bytes of a longer message as fit.
constexpr int kMessageBytes = 1024;

// `report` points into `control`, so it holds only while this Message lives and until a later Read
// overwrites `control`.
struct Message {
    uint8_t bytes[kMessageBytes];
    uint8_t* data = bytes; // where the message goes: `bytes`, or the caller's buffer
    size_t room = sizeof bytes;
    int length = 0;
    sockaddr_storage from{};
    int hopLimit = 0;
    int64_t arrivedNs = 0;
    const sock_extended_err* report = nullptr;
    sockaddr_storage reporter{};
    alignas(cmsghdr) char control[512];
};

// One recvmsg with its ancillary data read; -1 with errno as recvmsg.
int Read(int fd, int flags, Message& m) {
    iovec iov{m.data, m.room};
    msghdr h{};
    h.msg_name = &m.from;
    h.msg_namelen = sizeof m.from;
    h.msg_iov = &iov;
    h.msg_iovlen = 1;
    h.msg_control = m.control;
    h.msg_controllen = sizeof m.control;
    // MSG_DONTWAIT is added to any flags, so an empty queue fails at once with EAGAIN or
    // EWOULDBLOCK, which the callers turn into 0.
    const ssize_t n = ::recvmsg(fd, &h, flags | MSG_DONTWAIT);
    if (n < 0)
        return -1;
    m.length = int(n);
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
            // Example: tv_sec 2 and tv_nsec 500 give 2'000'000'500 ns.
            m.arrivedNs = int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ||
                   (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)) {
            std::memcpy(&m.hopLimit, CMSG_DATA(c), sizeof m.hopLimit);
        } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                   (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
            // The kernel puts the reporter's address right after the report.
            const size_t data = c->cmsg_len - CMSG_LEN(0);
            // A report shorter than sock_extended_err is skipped; the bytes after it, up to sizeof
            // reporter, are taken as the reporter's address, e.g. 16 report bytes plus a 16-byte
            // sockaddr_in give data 32 and copy 16.
            if (data < sizeof(sock_extended_err))
                continue;
            m.report = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
            std::memcpy(&m.reporter, SO_EE_OFFENDER(m.report),
                        std::min(data - sizeof(sock_extended_err), sizeof m.reporter));
        }
    }
    return m.length;
}

// Low byte at offset 4, high byte at 5: 0x1234 gives 0x34 then 0x12. A message shorter than 6
// bytes is left as it is.
void PutIdentifier(uint8_t* icmp, int length, uint16_t identifier) {
    if (length >= 6) {
        icmp[4] = uint8_t(identifier & 0xFF);
        icmp[5] = uint8_t(identifier >> 8);
    }
}

const uint8_t* V6Bytes(const sockaddr_storage& s) {
    return reinterpret_cast<const sockaddr_in6&>(s).sin6_addr.s6_addr;
}
uint32_t V4Address(const sockaddr_storage& s) {
    return reinterpret_cast<const sockaddr_in&>(s).sin_addr.s_addr;
}

// Reads m.bytes, not m.data, so it shapes only messages Read wrote into the Message's own buffer.
int Shape(const Message& m, int family, uint8_t* out, int capacity) {
    const auto room = size_t(capacity);
    if (family == AF_INET6)
        return int(datagram_shape::Ipv6Datagram(V6Bytes(m.from), uint8_t(m.hopLimit), m.bytes,
                                                size_t(m.length), out, room));
    return int(datagram_shape::Ipv4Datagram(V4Address(m.from), uint8_t(m.hopLimit), m.bytes,
                                            size_t(m.length), out, room));
}

// A report on the error queue, or 0 when it is none the engine reads (a local error).
int ShapeReport(const Message& m, int family, uint8_t* out, int capacity) {
    const sock_extended_err* e = m.report;
    if (e == nullptr)
        return 0;
    const auto room = size_t(capacity);
    // A report is shaped only when its origin is ICMP of the socket's family; m.bytes then holds
    // the request it quotes.
    if (family == AF_INET6 && e->ee_origin == SO_EE_ORIGIN_ICMP6)
        return int(datagram_shape::Ipv6Report(V6Bytes(m.reporter), e->ee_type, e->ee_code,
                                              V6Bytes(m.from), m.bytes, size_t(m.length), out,
                                              room));
    if (family == AF_INET && e->ee_origin == SO_EE_ORIGIN_ICMP)
        return int(datagram_shape::Ipv4Report(V4Address(m.reporter), e->ee_type, e->ee_code,
                                              V4Address(m.from), m.bytes, size_t(m.length), out,
                                              room));
    return 0;
}

int FromDatagramSocket(int fd, int family, uint16_t identifier, uint8_t* out, int capacity,
                       int64_t* arrivedNs) {
    Message m;
    for (;;) {
        // Reports first: they wake the socket as an error, and a reply after them is read next.
        if (Read(fd, MSG_ERRQUEUE, m) >= 0) {
            PutIdentifier(m.bytes, m.length, identifier);
            if (const int n = ShapeReport(m, family, out, capacity); n > 0) {
                if (arrivedNs)
                    *arrivedNs = m.arrivedNs;
                return n;
            }
            continue;
        }
        if (Read(fd, 0, m) < 0) {
            // An empty normal queue ends the call with 0 even after reports were dropped.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            // The pending error a report left on the socket: the report itself was read above.
            if (IsPendingReportError(errno))
                continue;
            // Any other error returns -1 with recvmsg's errno left set.
            return -1;
        }
        // Done before shaping, so the reply carries the caller's identifier instead of the one the
        // kernel gave the socket.
        PutIdentifier(m.bytes, m.length, identifier);
        if (arrivedNs)
            *arrivedNs = m.arrivedNs;
        return Shape(m, family, out, capacity);
    }
}

} // namespace

// Only these errno values count as a report's pending error; every other one is false.
bool IsPendingReportError(int error) {
    switch (error) {
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED:
    case EPROTO:
    case EHOSTDOWN:
    case ENONET:
    case EACCES:
    case EMSGSIZE:
    case EOPNOTSUPP:
        return true;
    default:
        return false;
    }
}

int ReceiveIcmpDatagram(int fd, IcmpSocketKind kind, int family, uint16_t identifier, uint8_t* out,
                        int capacity, int64_t* arrivedNs) {
    // Cleared first, so each early return leaves 0.
    if (arrivedNs)
        *arrivedNs = 0;
    // No room reads nothing and is answered like an empty queue.
    if (capacity <= 0)
        return 0;
    if (kind == IcmpSocketKind::Datagram)
        return FromDatagramSocket(fd, family, identifier, out, capacity, arrivedNs);
    Message m;
    // False only for the process's own raw IPv6 socket, whose messages are shaped behind an IPv6
    // header; a datagram socket returned above.
    const bool whole = kind != IcmpSocketKind::OwnRaw || family != AF_INET6;
    if (whole) {
        // Whole datagrams already: a raw IPv4 socket's, or what the helper passes on.
        m.data = out;
        m.room = size_t(capacity);
    }
    if (Read(fd, 0, m) < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    if (arrivedNs)
        *arrivedNs = m.arrivedNs;
    // A whole datagram is returned as recvmsg's byte count, cut at capacity.
    return whole ? m.length : Shape(m, family, out, capacity);
}

#include "RawSocketSource.h"

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "RawSocketHelperClient.h"
#include "RawSocketHelperProtocol.h"

namespace {

int IcmpProtocol(int family) {
    return family == AF_INET6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP;
}

// Settings every socket of a kind gets once; a failure here makes the socket useless.
bool PrepareOwnRaw(int fd, int family) {
    if (family != AF_INET6)
        return true;
    // ICMPv6 raw sockets deliver no IPv6 header: the hop limit comes with each message. The
    // type filter spares the process the neighbour discovery and everyone's echo requests; it
    // costs far less than a kernel program on a socket opened for every echo, and the decoder
    // sorts out other programs' replies (the helper, whose sockets serve others, has both).
    icmp6_filter types;
    ICMP6_FILTER_SETBLOCKALL(&types);
    for (const int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG,
                           ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
        ICMP6_FILTER_SETPASS(type, &types);
    const int on = 1;
    return ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &types, sizeof types) == 0 &&
           ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0;
}

bool PrepareDatagram(int fd, int family) {
    // Reports (time exceeded, unreachable) come on the error queue; the TTL or hop limit of a
    // reply comes with it.
    const int on = 1;
    if (family == AF_INET6)
        return ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0 &&
               ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0;
    return ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
}

int OpenPrepared(int family, int type, bool (*prepare)(int, int), int& error) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, IcmpProtocol(family));
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (!prepare(fd, family)) {
        error = errno;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

} // namespace

RawSocketOpening OpenRawSocket(int protocol, int32_t ttl, const FirstDatagram* first, int family,
                               IcmpSocketKind from) {
    RawSocketOpening opened;
    opened.family = family;
    if (protocol != IPPROTO_ICMP) {
        opened.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
        if (opened.fd < 0)
            opened.failure = RawSocketFailure{RawSocketFailure::Kind::SocketError, errno, {}};
        return opened;
    }
    int ownError = 0;
    if (from == IcmpSocketKind::OwnRaw) {
        opened.fd = OpenPrepared(family, SOCK_RAW, PrepareOwnRaw, ownError);
        if (opened.fd >= 0)
            return opened;
        // Only missing rights send us on; anything else (no IPv6 in this system) is the answer.
        if (ownError != EPERM && ownError != EACCES) {
            opened.failure = RawSocketFailure{RawSocketFailure::Kind::SocketError, ownError, {}};
            return opened;
        }
    }
    int datagramError = 0;
    if (from != IcmpSocketKind::Helper) {
        opened.fd = OpenPrepared(family, SOCK_DGRAM, PrepareDatagram, datagramError);
        if (opened.fd >= 0) {
            opened.kind = IcmpSocketKind::Datagram;
            return opened;
        }
    }
    // The helper takes only TTLs it may set; any other is applied (and refused) afterwards,
    // as setsockopt would refuse it on a socket of our own.
    const bool valid = ttl == raw_socket_helper::kDefaultTtl || (ttl >= 1 && ttl <= 255);
    opened.ttl = valid ? ttl : raw_socket_helper::kDefaultTtl;
    // With a TTL it will refuse, the refusal must come before the send: no first datagram.
    const FirstDatagram* along = valid ? first : nullptr;
    RawSocketHelperClient& helper = RawSocketHelperClient::Instance();
    opened.fd =
        helper.Open(family, opened.ttl, opened.proxy, &opened.failure, along, &opened.firstError);
    opened.kind = IcmpSocketKind::Helper;
    if (opened.fd >= 0)
        opened.keeper = &helper;
    opened.firstSent = opened.fd >= 0 && along != nullptr;
    opened.failure.ownSocketError = ownError;
    opened.failure.datagramSocketError = datagramError;
    return opened;
}

void SendPendingRawSocketCloses() {
    RawSocketHelperClient::Instance().SendCloses();
}

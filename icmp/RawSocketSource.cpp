#include "RawSocketSource.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "RawSocketHelperClient.h"
#include "RawSocketHelperProtocol.h"

RawSocketOpening OpenRawSocket(int protocol, int32_t ttl, const FirstDatagram* first) {
    RawSocketOpening opened;
    opened.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (opened.fd >= 0)
        return opened;
    if (protocol != IPPROTO_ICMP || (errno != EPERM && errno != EACCES)) {
        opened.failure = RawSocketFailure{RawSocketFailure::Kind::SocketError, errno, {}};
        return opened;
    }
    // The helper takes only TTLs it may set; any other is applied (and refused) afterwards,
    // as setsockopt would refuse it on a socket of our own.
    const bool valid = ttl == raw_socket_helper::kDefaultTtl || (ttl >= 1 && ttl <= 255);
    opened.ttl = valid ? ttl : raw_socket_helper::kDefaultTtl;
    // With a TTL it will refuse, the refusal must come before the send: no first datagram.
    const FirstDatagram* along = valid ? first : nullptr;
    RawSocketHelperClient& helper = RawSocketHelperClient::Instance();
    opened.fd = helper.Open(opened.ttl, opened.proxy, &opened.failure, along, &opened.firstError);
    if (opened.fd >= 0)
        opened.keeper = &helper;
    opened.firstSent = opened.fd >= 0 && along != nullptr;
    return opened;
}

void SendPendingRawSocketCloses() {
    RawSocketHelperClient::Instance().SendCloses();
}

#include "RawSocketSource.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "RawSocketHelperClient.h"

int OpenRawSocket(int protocol, RawSocketFailure* why) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        return fd;
    if (protocol != IPPROTO_ICMP || (errno != EPERM && errno != EACCES)) {
        if (why != nullptr)
            *why = RawSocketFailure{RawSocketFailure::Kind::SocketError, errno, {}};
        return fd;
    }
    return RawSocketHelperClient::Instance().OpenIcmpSocket(why);
}

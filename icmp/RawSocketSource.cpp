#include "RawSocketSource.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "RawSocketHelperClient.h"

int OpenRawSocket(int protocol) {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd >= 0 || protocol != IPPROTO_ICMP || (errno != EPERM && errno != EACCES))
        return fd;
    return RawSocketHelperClient::Instance().OpenIcmpSocket();
}

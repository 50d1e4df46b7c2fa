#include "IdSocketHandle.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "SocketProxy.h"

void TIdSocketHandle::Allocate(int fd, SocketProxy* keeper, uint32_t proxy, int32_t ttl,
                               int family) {
    fd_ = fd;
    family_ = family;
    keeper_ = keeper;
    proxy_ = proxy;
    proxy_ttl_ = ttl;
}

int TIdSocketHandle::SetTtl(int32_t ttl) {
    if (proxy_ == 0) {
        const int value = ttl;
        const int done =
            family_ == AF_INET6
                ? ::setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof value)
                : ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &value, sizeof value);
        return done == 0 ? 0 : errno;
    }
    if (ttl == proxy_ttl_)
        return 0;
    const int error = keeper_->SetTtl(proxy_, ttl);
    if (error == 0)
        proxy_ttl_ = ttl;
    return error;
}

ssize_t TIdSocketHandle::SendTo(const IpAddress& to, const uint8_t* bytes, size_t length) {
    if (proxy_ == 0)
        return ::sendto(fd_, bytes, length, 0, to.Address(), to.Length());
    const int error = keeper_->Send(proxy_, to, bytes, length);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return ssize_t(length);
}

void TIdSocketHandle::CloseSocket() {
    if (fd_ < 0)
        return;
    const int fd = std::exchange(fd_, -1);
    // The keeper's descriptor stays the keeper's, for the next socket.
    if (proxy_ != 0) {
        std::exchange(keeper_, nullptr)->Close(std::exchange(proxy_, 0));
        return;
    }
    // No shutdown first: a raw socket is never connected, so shutting its send side down
    // only fails (ENOTCONN) and costs a call on every echo.
    ::close(fd);
}

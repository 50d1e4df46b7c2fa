#include "IdRawBase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdSocketErrors.h"
#include "IdStack.h"
#include "RawSocketSource.h"

namespace {

bool IsLocalhost(const std::string& host) {
    static constexpr char kName[] = "LOCALHOST";
    if (host.size() != sizeof kName - 1 || (host[0] | 0x20) != 'l')
        return false;
    for (size_t i = 0; i < host.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(host[i])) != kName[i])
            return false;
    return true;
}

} // namespace

TIdRawBase::TIdRawBase(TComponent* AOwner) : TComponent(AOwner) {}

TIdRawBase::~TIdRawBase() = default;

void TIdRawBase::SetBufferSize(int value) {
    buffer_size_ = value > 0 ? value : 0;
}

void TIdRawBase::SetTTL(int32_t value) {
    ttl_ = value;
    AcquireSocket();
}

// A socket the helper keeps was opened with its TTL; one of our own has none set yet.
void TIdRawBase::Adopt(const RawSocketOpening& opened) {
    binding_.Allocate(opened.fd, opened.keeper, opened.proxy, opened.ttl);
    applied_ttl_.reset();
    if (opened.proxy != 0)
        applied_ttl_ = opened.ttl;
}

TIdSocketHandle& TIdRawBase::AcquireSocket() {
    if (!binding_.HandleAllocated()) {
        const RawSocketOpening opened = OpenRawSocket(Protocol, ttl_);
        if (opened.fd < 0)
            throw EIdInvalidSocket(opened.failure);
        Adopt(opened);
    }
    // Setting the value the socket already has again would change nothing: only a new
    // socket or a new value costs a call (through the helper, a round trip).
    const int ttl = ttl_;
    if (applied_ttl_ != ttl) {
        if (const int error = binding_.SetTtl(ttl); error != 0)
            throw EIdSocketError(SocketErrorFromErrno(error));
        applied_ttl_ = ttl;
    }
    return binding_;
}

uint32_t TIdRawBase::ResolveDestination(const std::string& host) {
    uint32_t address = 0;
    if (IsLocalhost(host))
        return htonl(INADDR_LOOPBACK);
    if (ParseDecimalQuad(host, address))
        return address;
    if (const int error = ResolveIPv4(host, address); error != 0)
        throw EIdSocketError(error);
    return address;
}

void TIdRawBase::SendDatagram(const uint8_t* buffer, int32_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ResolveDestination(Host);
    to.sin_port = htons(static_cast<uint16_t>(Port));
    const size_t size = size_t(length > 0 ? length : 0);
    // Through the helper a socket opened for this send takes the datagram along.
    bool sentWithOpening = false;
    int openingSendError = 0;
    if (!binding_.HandleAllocated()) {
        const FirstDatagram first{to.sin_addr.s_addr, buffer, size};
        const RawSocketOpening opened = OpenRawSocket(Protocol, ttl_, &first);
        if (opened.fd < 0)
            throw EIdInvalidSocket(opened.failure);
        Adopt(opened);
        sentWithOpening = opened.firstSent;
        openingSendError = opened.firstError;
    }
    TIdSocketHandle& socket = AcquireSocket();
    ssize_t sent = ssize_t(size);
    if (!sentWithOpening)
        sent = socket.SendTo(to, buffer, size);
    else if (openingSendError != 0)
        errno = openingSendError, sent = -1;
    if (sent == -1) {
        const int error = SocketErrorFromErrno(errno);
        if (error == WSAEMSGSIZE)
            throw EIdPackageSizeTooBig();
        throw EIdSocketError(error);
    }
    if (sent != length)
        throw EIdNotAllBytesSent();
}

int32_t TIdRawBase::ReceiveDatagram(uint8_t* buffer, int32_t capacity, int32_t timeout) {
    if (capacity <= 0 || buffer == nullptr)
        return 0;
    if (timeout < 0)
        timeout = ReceiveTimeout;
    // A datagram that is already there (loopback answers before the send returns) is taken
    // at once: the wait would find the socket readable without dispatching anything.
    ssize_t n = ::recv(AcquireSocket().Handle(), buffer, size_t(capacity), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!CooperativeWaitReadable(binding_.Handle(), timeout))
            return 0;
        n = ::recv(AcquireSocket().Handle(), buffer, size_t(capacity), 0);
    }
    if (n < 0) {
        last_error_ = SocketErrorFromErrno(errno);
        return -1;
    }
    return static_cast<int32_t>(n);
}

void TIdRawBase::ReleaseSocket() {
    binding_.CloseSocket();
}

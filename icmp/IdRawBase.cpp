#include "IdRawBase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdSocketErrors.h"
#include "IdStack.h"
#include "RawSocketSource.h"

namespace {

constexpr int32_t kWaitWithoutLimit = -2;

bool IsLocalhost(const std::string& host) {
    static constexpr char kName[] = "LOCALHOST";
    if (host.size() != sizeof kName - 1) return false;
    for (size_t i = 0; i < host.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(host[i])) != kName[i]) return false;
    return true;
}

// Four decimal fields 0..255 separated by "."; fills the address in written order.
bool ParseDecimalQuad(const std::string& host, uint32_t& addressNetworkOrder) {
    uint8_t bytes[4];
    size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (pos >= host.size() || host[pos] != '.') return false;
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        while (pos < host.size() && std::isdigit(static_cast<unsigned char>(host[pos]))) {
            value = value * 10 + unsigned(host[pos] - '0');
            if (value > 255) return false;
            ++pos;
        }
        if (pos == start) return false;
        bytes[field] = static_cast<uint8_t>(value);
    }
    if (pos != host.size()) return false;
    static_assert(sizeof bytes == sizeof addressNetworkOrder);
    __builtin_memcpy(&addressNetworkOrder, bytes, sizeof bytes);
    return true;
}

// One select on the socket; true only when it reports the socket readable.
bool SelectReadable(int fd, int32_t timeoutMs) {
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(fd, &readSet);
    timeval tv{};
    timeval* ptv = nullptr;
    if (timeoutMs >= 0) {
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
        ptv = &tv;
    }
    return ::select(fd + 1, &readSet, nullptr, nullptr, ptv) == 1;
}

} // namespace

TIdRawBase::TIdRawBase(TComponent* AOwner) : TComponent(AOwner) { SetBufferSize(8192); }

TIdRawBase::~TIdRawBase() = default;

void TIdRawBase::SetBufferSize(int value) { buffer_.resize(value > 0 ? size_t(value) : 0); }

void TIdRawBase::SetTTL(int32_t value) {
    ttl_ = value;
    AcquireSocket();
}

TIdSocketHandle& TIdRawBase::AcquireSocket() {
    if (!binding_.HandleAllocated()) {
        const RawSocketOpening opened = OpenRawSocket(Protocol, ttl_);
        if (opened.fd < 0) throw EIdInvalidSocket(opened.failure);
        binding_.Allocate(opened.fd, opened.proxy, opened.ttl);
    }
    if (const int error = binding_.SetTtl(ttl_); error != 0)
        throw EIdSocketError(SocketErrorFromErrno(error));
    return binding_;
}

uint32_t TIdRawBase::ResolveDestination(const std::string& host) {
    uint32_t address = 0;
    if (IsLocalhost(host)) return htonl(INADDR_LOOPBACK);
    if (ParseDecimalQuad(host, address)) return address;
    if (const int error = ResolveIPv4(host, address); error != 0) throw EIdSocketError(error);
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
        if (opened.fd < 0) throw EIdInvalidSocket(opened.failure);
        binding_.Allocate(opened.fd, opened.proxy, opened.ttl);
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
        if (error == WSAEMSGSIZE) throw EIdPackageSizeTooBig();
        throw EIdSocketError(error);
    }
    if (sent != length) throw EIdNotAllBytesSent();
}

int32_t TIdRawBase::ReceiveDatagram(uint8_t* buffer, int32_t capacity, int32_t timeout) {
    if (capacity <= 0 || buffer == nullptr) return 0;
    if (timeout < 0) timeout = ReceiveTimeout;
    AcquireSocket();
    if (!WaitReadable(timeout)) return 0;
    TIdSocketHandle& socket = AcquireSocket();
    const ssize_t n = ::recv(socket.Handle(), buffer, size_t(capacity), 0);
    if (n < 0) {
        last_error_ = SocketErrorFromErrno(errno);
        return -1;
    }
    return static_cast<int32_t>(n);
}

void TIdRawBase::ReleaseSocket() { binding_.CloseSocket(); }

// Without a cooperating hook: one select of the whole time. With one: slices of at most
// IdleTimeOut ms, the first taking the odd remainder, and the hook after every empty slice.
// Every negative time waits without limit (-2 is the one value callers use).
bool TIdRawBase::WaitReadable(int32_t timeout) {
    const int fd = binding_.Handle();
    TIdAntiFreeze* antiFreeze = TIdAntiFreeze::ForCurrentThread();
    if (antiFreeze == nullptr)
        return SelectReadable(fd, timeout < 0 ? -1 : timeout);

    const int32_t sliceMax = antiFreeze->IdleTimeOut > 0 ? antiFreeze->IdleTimeOut : 250;
    if (timeout < 0 || timeout == kWaitWithoutLimit) {
        for (;;) {
            if (SelectReadable(fd, sliceMax)) return true;
            antiFreeze->DoProcess();
        }
    }
    int32_t remaining = timeout;
    int32_t slice = timeout <= sliceMax ? timeout
                    : (timeout % sliceMax == 0 ? sliceMax : timeout % sliceMax);
    for (;;) {
        if (SelectReadable(fd, slice)) return true;
        antiFreeze->DoProcess();
        remaining -= slice;
        if (remaining <= 0) return false;
        slice = sliceMax;
    }
}

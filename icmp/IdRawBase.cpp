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

// Four decimal fields 0..255 separated by "."; fills the address in written order.
bool ParseDecimalQuad(const std::string& host, uint32_t& addressNetworkOrder) {
    uint8_t bytes[4];
    size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (pos >= host.size() || host[pos] != '.')
                return false;
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        while (pos < host.size() && std::isdigit(static_cast<unsigned char>(host[pos]))) {
            value = value * 10 + unsigned(host[pos] - '0');
            if (value > 255)
                return false;
            ++pos;
        }
        if (pos == start)
            return false;
        bytes[field] = static_cast<uint8_t>(value);
    }
    if (pos != host.size())
        return false;
    static_assert(sizeof bytes == sizeof addressNetworkOrder);
    __builtin_memcpy(&addressNetworkOrder, bytes, sizeof bytes);
    return true;
}

} // namespace

TIdRawBase::TIdRawBase(TComponent* AOwner) : TComponent(AOwner) {
    SetBufferSize(8192);
}

TIdRawBase::~TIdRawBase() = default;

void TIdRawBase::SetBufferSize(int value) {
    buffer_.resize(value > 0 ? size_t(value) : 0);
}

void TIdRawBase::SetTTL(int32_t value) {
    ttl_ = value;
    AcquireSocket();
}

TIdSocketHandle& TIdRawBase::AcquireSocket() {
    if (!binding_.HandleAllocated()) {
        RawSocketFailure why;
        const int fd = OpenRawSocket(Protocol, &why);
        if (fd < 0)
            throw EIdInvalidSocket(why);
        binding_.Allocate(fd);
        applied_ttl_.reset();
    }
    // Setting the value the socket already has again would change nothing: only a new
    // socket or a new value costs a call.
    const int ttl = ttl_;
    if (applied_ttl_ != ttl) {
        if (::setsockopt(binding_.Handle(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) == -1)
            throw EIdSocketError(SocketErrorFromErrno(errno));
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
    TIdSocketHandle& socket = AcquireSocket();
    const ssize_t sent = ::sendto(socket.Handle(), buffer, size_t(length > 0 ? length : 0), 0,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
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

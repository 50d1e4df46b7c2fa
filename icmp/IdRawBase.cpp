#include "IdRawBase.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "AddressLiteral.h"
#include "EchoRequest.h"
#include "IcmpReceive.h"
#include "IdException.h"
#include "IdSocketErrors.h"
#include "IdStack.h"
#include "RawSocketSource.h"
#include "ReadableWait.h"
#include "Target.h"
#include "TickCount.h"

TIdRawBase::TIdRawBase() = default;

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
    binding_.Allocate(opened.fd, opened.keeper, opened.proxy, opened.ttl, opened.family);
    kind_ = opened.kind;
    FirstKind = opened.kind;
    applied_ttl_.reset();
    if (opened.proxy != 0)
        applied_ttl_ = opened.ttl;
}

void TIdRawBase::Open(int family, const FirstDatagram* first, RawSocketOpening& opened) {
    opened = OpenRawSocket(Protocol, ttl_, first, family, FirstKind);
    if (opened.fd < 0)
        throw EIdInvalidSocket(opened.failure);
    Adopt(opened);
}

TIdSocketHandle& TIdRawBase::AcquireSocket() {
    if (!binding_.HandleAllocated()) {
        // The socket's family is the destination's where Host is an address; a name is looked
        // up at the send, which opens the other family's socket where it must.
        IpAddress literal = Destination();
        const int family =
            literal.IsSet() || ParseIpLiteral(Host, literal) ? literal.Family() : AF_INET;
        RawSocketOpening opened;
        Open(family, nullptr, opened);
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

void TIdRawBase::OpenFor(int family, int32_t ttl) {
    ttl_ = ttl;
    if (binding_.HandleAllocated() && binding_.Family() != family)
        ReleaseSocket();
    if (!binding_.HandleAllocated()) {
        RawSocketOpening opened;
        Open(family, nullptr, opened);
    }
    AcquireSocket(); // the TTL, where the socket does not have it yet
}

IpAddress TIdRawBase::ResolveDestination(const std::string& host) {
    IpAddress address;
    if (ReadIpLiteral(host, address, {IPv4Spelling::DecimalQuad, true}))
        return address;
    if (const int error = ResolveHostAddress(host, AddressFamilyChoice::PreferIPv4, address);
        error != 0)
        throw EIdSocketError(error);
    return address;
}

void TIdRawBase::SetDestination(const IpAddress& address) {
    destination_ = address;
    destination_host_ = Host;
}

IpAddress TIdRawBase::Destination() const {
    return destination_host_ == Host ? destination_ : IpAddress{};
}

IpAddress TIdRawBase::DestinationAddress() const {
    const IpAddress read = Destination();
    return read.IsSet() ? read : ResolveDestination(Host);
}

void TIdRawBase::SendDatagram(const uint8_t* buffer, int32_t length) {
    SendDatagram(buffer, length, DestinationAddress());
}

void TIdRawBase::SendDatagram(const uint8_t* buffer, int32_t length, const IpAddress& to) {
    const size_t size = size_t(length > 0 ? length : 0);
    // A socket of the other family cannot reach this destination.
    if (binding_.HandleAllocated() && binding_.Family() != to.Family())
        ReleaseSocket();
    // Through the helper a socket opened for this send takes the datagram along.
    bool sentWithOpening = false;
    int openingSendError = 0;
    if (!binding_.HandleAllocated()) {
        const FirstDatagram first{to, buffer, size};
        RawSocketOpening opened;
        Open(to.Family(), &first, opened);
        sentWithOpening = opened.firstSent;
        openingSendError = opened.firstError;
    }
    TIdSocketHandle& socket = AcquireSocket();
    ssize_t sent = ssize_t(size);
    if (sentWithOpening && openingSendError != 0)
        errno = openingSendError, sent = -1;
    if (!sentWithOpening) {
        sent = socket.SendTo(to, buffer, size);
        // A datagram socket's report about an earlier request leaves its error pending on the
        // socket, and the next send fails with it once (taking it away): that send is tried
        // again, so that requests sent in a row (a route watch's) are not lost to their
        // neighbours' reports. The report itself waits on the error queue.
        for (int again = 0; again < 3 && sent == -1 && kind_ == IcmpSocketKind::Datagram &&
                            IsPendingReportError(errno);
             ++again)
            sent = socket.SendTo(to, buffer, size);
    }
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
    const int fd = AcquireSocket().Handle();
    const uint16_t identifier = echo_request::OwnIdentifier();
    // A datagram that is already there (loopback answers before the send returns) is taken
    // at once: the wait would find the socket readable without dispatching anything.
    const uint32_t start = GetTickCount();
    bool waited = false;
    for (;;) {
        const int n =
            ReceiveIcmpDatagram(fd, kind_, binding_.Family(), identifier, buffer, capacity);
        if (n > 0)
            return n;
        if (n < 0 && errno != EINTR)
            return -1;
        // Only a message the engine does not read (a local error on a datagram socket's queue)
        // wakes a wait without giving anything: the rest of the time is waited again.
        const int32_t remaining =
            waited ? timeout - int32_t(TicksSince(start, GetTickCount())) : timeout;
        if (waited && remaining <= 0)
            return 0;
        if (!WaitReadable(fd, remaining))
            return 0;
        waited = true;
    }
}

void TIdRawBase::ReleaseSocket() {
    binding_.CloseSocket();
}

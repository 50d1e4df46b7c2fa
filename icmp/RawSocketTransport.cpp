/*
 * Sends and receives echo datagrams over ICMP sockets held in TIdRawBase objects. There are two
 * setups: one borrowed client base used for every destination, or up to two bases of the
 * transport's own, one per address family, which BaseFor creates on first need. Ready and Send
 * both reach the socket through BaseFor and then Prepare, which puts the echo filter and the
 * time-stamp option on each descriptor once and records it in prepared_. Receive polls the bases
 * IPv4 first and returns the first datagram found. Close releases only the transport's own sockets
 * and then flushes the helper's pending closes.
 */
#include "RawSocketTransport.h"

#include <sys/socket.h>

#include <cerrno>

#include "EchoRequest.h"
#include "EchoSocketFilter.h"
#include "IcmpReceive.h"

namespace {

// Index into own_ and prepared_: 0 for IPv4, 1 for IPv6; callers with a client use slot 0 whatever
// the family.
int Slot(int family) {
    return family == AF_INET6 ? 1 : 0;
}

} // namespace

RawSocketTransport::RawSocketTransport(Settings settings)
    : settings_(settings), identifier_(echo_request::OwnIdentifier()) {}

RawSocketTransport::RawSocketTransport(TIdRawBase& client)
    : RawSocketTransport(client, Settings{true, false}) {}

RawSocketTransport::RawSocketTransport(TIdRawBase& client, Settings settings)
    : settings_(settings), client_(&client), identifier_(echo_request::OwnIdentifier()) {}

RawSocketTransport::~RawSocketTransport() {
    Close();
}

TIdRawBase& RawSocketTransport::BaseFor(const IpAddress& to) {
    if (client_ != nullptr)
        return *client_;
    // Each family gets its own base, so an IPv6 destination after an IPv4 one opens a second
    // socket instead of reopening the first.
    std::unique_ptr<TIdRawBase>& base = own_[Slot(to.Family())];
    if (!base) {
        base = std::make_unique<TIdRawBase>();
        base->Protocol = IPPROTO_ICMP;
        // The socket's family is the destination's when a TTL is set before the first send.
        base->SetDestination(to);
        // The kind the other family's socket got is where this one starts.
        if (const auto& other = own_[1 - Slot(to.Family())])
            base->FirstKind = other->FirstKind;
    }
    return *base;
}

void RawSocketTransport::Prepare(TIdRawBase& base, int slot) {
    const int fd = base.OpenHandle();
    // A failed open leaves nothing to configure; a descriptor equal to the recorded one already
    // has the settings, and any other is prepared as a new socket.
    if (fd < 0 || prepared_[slot] == fd)
        return;
    prepared_[slot] = fd;
    // Both are refinements: without the filter the matching still sorts the datagrams, without
    // time stamps an answer is timed when it is read.
    if (settings_.echoFilter && base.Kind() == IcmpSocketKind::OwnRaw)
        base.Family() == AF_INET6 ? AttachEchoFilter6(fd, identifier_)
                                  : AttachEchoFilter(fd, identifier_);
    if (settings_.kernelTimestamps) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
}

void RawSocketTransport::Ready(const IpAddress& to, int32_t ttl) {
    TIdRawBase& base = BaseFor(to);
    // An open socket of the destination's family is reused; a client's socket of the other family
    // is reopened by OpenFor for this one.
    if (base.OpenHandle() >= 0 && base.Family() == to.Family())
        return;
    base.OpenFor(to.Family(), ttl);
    // Preparing right after the open puts the filter and time stamps on before the first send.
    Prepare(base, client_ != nullptr ? 0 : Slot(to.Family()));
}

void RawSocketTransport::Send(const IpAddress& to, int32_t ttl, const uint8_t* bytes,
                              size_t length) {
    TIdRawBase& base = BaseFor(to);
    // The TTL is set only when it changes, so successive probes at one TTL skip the call.
    if (base.TTL() != ttl)
        base.SetTTL(ttl);
    base.SendDatagram(bytes, int32_t(length), to);
    // After the send, OpenHandle gives the descriptor the datagram went out on; Prepare returns at
    // once when that one is already prepared.
    Prepare(base, client_ != nullptr ? 0 : Slot(to.Family()));
}

int RawSocketTransport::Receive(uint8_t* out, int capacity, int64_t& arrivedNs, int& socketError) {
    // With a client its single base is polled; otherwise IPv4 then IPv6, skipping a family with no
    // base yet.
    TIdRawBase* bases[2] = {client_ != nullptr ? client_ : own_[0].get(),
                            client_ != nullptr ? nullptr : own_[1].get()};
    for (TIdRawBase* base : bases) {
        if (base == nullptr || base->OpenHandle() < 0)
            continue;
        const int n = ReceiveIcmpDatagram(base->OpenHandle(), base->Kind(), base->Family(),
                                          identifier_, out, capacity, &arrivedNs);
        if (n > 0)
            return n;
        // EINTR and EAGAIN count as nothing read on that socket and the next is tried; any other
        // failure ends the poll with its errno in socketError.
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            socketError = errno;
            return -1;
        }
    }
    // 0: no datagram waiting on any socket.
    return 0;
}

// The descriptors to wait on, in the order Receive polls them.
std::vector<int> RawSocketTransport::Descriptors() const {
    std::vector<int> fds;
    if (client_ != nullptr) {
        if (client_->OpenHandle() >= 0)
            fds.push_back(client_->OpenHandle());
        return fds;
    }
    for (const auto& base : own_)
        if (base && base->OpenHandle() >= 0)
            fds.push_back(base->OpenHandle());
    return fds;
}

void RawSocketTransport::Close() {
    bool closed = false;
    for (auto& base : own_)
        if (base && base->OpenHandle() >= 0) {
            // Only the transport's own bases are released; a client's socket stays with the
            // client.
            base->ReleaseSocket();
            closed = true;
        }
    // Reset so that a socket opened later, even on a reused descriptor number, is prepared again.
    prepared_[0] = prepared_[1] = -1;
    // Closes are flushed only when something was released, so closing an idle or client-backed
    // transport sends nothing.
    if (closed)
        SendPendingRawSocketCloses();
}

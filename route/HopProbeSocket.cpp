/*
 * Wraps TIdRawClient for route probes. The constructor fixes the target, the ICMP protocol and the
 * process's echo identifier; Send builds an echo request stamped with the tick count; Receive
 * reads one datagram and sorts it by the ICMP reference matched against that identifier. Close
 * releases the socket and sends pending raw socket closes, and the destructor calls it.
 */
#include "HopProbeSocket.h"

#include "EchoRequest.h"
#include "IcmpDecoder.h"
#include "IcmpMatch.h"
#include "IdRawClient.h"
#include "RawSocketSource.h"
#include "TickCount.h"

namespace {

constexpr int kReceiveBytes = 1024;

} // namespace

HopProbeSocket::HopProbeSocket(std::string target)
    : client_(std::make_unique<TIdRawClient>()), identifier_(echo_request::OwnIdentifier()) {
    client_->Host = std::move(target);
    client_->Protocol = 1; // ICMP
}

HopProbeSocket::~HopProbeSocket() {
    Close();
}

void HopProbeSocket::Send(int ttl, uint16_t sequence) {
    // The target is a numeric address: resolving it again for every probe costs nothing.
    if (!destination_.IsSet())
        destination_ = TIdRawBase::ResolveDestination(client_->Host);
    uint8_t request[echo_request::kBytes];
    echo_request::Build(request, identifier_, sequence, GetTickCount(), {}, destination_.IsIPv6());
    // Changes the socket's TTL only when it differs from the last probe's, so repeated probes at
    // one hop leave it alone.
    if (client_->TTL() != ttl)
        client_->SetTTL(ttl);
    client_->SendDatagram(request, echo_request::kBytes, destination_);
}

int HopProbeSocket::Descriptor() {
    return client_->AcquireSocket().Handle();
}

HopProbeSocket::Read HopProbeSocket::Receive(Reply& reply) {
    uint8_t datagram[kReceiveBytes];
    const int32_t n = client_->ReceiveDatagram(datagram, kReceiveBytes, 0);
    if (n <= 0)
        return Read::Nothing;
    // Only datagrams whose reference matches our identifier count; others are reported as Other
    // and left alone.
    const icmp_match::Reference reference = icmp_match::ReadReference(datagram, n);
    if (!icmp_match::IsAbout(reference, identifier_))
        return Read::Other;
    // ICMPv6 answers count as their IPv4 counterparts, as in the trace route.
    switch (KindOfIcmpType(reference.ipv6, reference.type).value_or(rkError)) {
    case rkEcho:
        reply.kind = ProbeOutcome::Kind::TargetReply;
        break;
    case rkTTLExceeded:
        reply.kind = ProbeOutcome::Kind::TimeExceeded;
        break;
    case rkUnreachable:
        reply.kind = ProbeOutcome::Kind::Unreachable;
        break;
    default:
        return Read::Other;
    }
    TReplyStatus status;
    // Only the sender address is taken from the filled status.
    FillFromDatagram(datagram, n, reference, status);
    reply.sequence = reference.sequence;
    reply.from = status.FromAddress;
    return Read::Answer;
}

void HopProbeSocket::Close() {
    if (client_)
        client_->ReleaseSocket();
    // Runs even when client_ is null, so closes still pending are sent.
    SendPendingRawSocketCloses();
}

#include "HopProbeSocket.h"

#include <arpa/inet.h>

#include <cstring>

#include "EchoRequest.h"
#include "IcmpMatch.h"
#include "IdRawClient.h"
#include "RawSocketSource.h"
#include "TickCount.h"

namespace {

constexpr int kReceiveBytes = 1024;

std::string SourceOf(const uint8_t* datagram) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr source{};
    std::memcpy(&source, datagram + 12, sizeof source);
    ::inet_ntop(AF_INET, &source, text, sizeof text);
    return text;
}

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
    uint8_t request[echo_request::kBytes];
    echo_request::Build(request, identifier_, sequence, GetTickCount());
    if (client_->TTL() != ttl)
        client_->SetTTL(ttl);
    client_->SendDatagram(request, echo_request::kBytes);
}

int HopProbeSocket::Descriptor() {
    return client_->AcquireSocket().Handle();
}

HopProbeSocket::Read HopProbeSocket::Receive(Reply& reply) {
    uint8_t datagram[kReceiveBytes];
    const int32_t n = client_->ReceiveDatagram(datagram, kReceiveBytes, 0);
    if (n <= 0)
        return Read::Nothing;
    const icmp_match::Reference reference = icmp_match::ReadReference(datagram, n);
    if (!icmp_match::IsAbout(reference, identifier_) || n < 20)
        return Read::Other;
    switch (reference.type) {
    case icmp_match::kEchoReply:
        reply.kind = ProbeOutcome::Kind::TargetReply;
        break;
    case icmp_match::kTimeExceeded:
        reply.kind = ProbeOutcome::Kind::TimeExceeded;
        break;
    case icmp_match::kDestinationUnreachable:
        reply.kind = ProbeOutcome::Kind::Unreachable;
        break;
    default:
        return Read::Other;
    }
    reply.sequence = reference.sequence;
    reply.from = SourceOf(datagram);
    return Read::Answer;
}

void HopProbeSocket::Close() {
    if (client_)
        client_->ReleaseSocket();
    SendPendingRawSocketCloses();
}

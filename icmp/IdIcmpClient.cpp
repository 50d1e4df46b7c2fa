#include "IdIcmpClient.h"

#include <cstring>

#include "EchoRequest.h"
#include "IcmpDecoder.h"
#include "IdException.h"
#include "IdSocketErrors.h"
#include "TickCount.h"

static_assert(TIdIcmpClient::kRequestBytes == echo_request::kBytes);

TIdIcmpClient::TIdIcmpClient(TComponent* AOwner) : TIdRawClient(AOwner) {
    std::memset(receive_buffer_, 0, sizeof receive_buffer_);
    std::memset(send_buffer_, 0, sizeof send_buffer_);
    Protocol = 1;
    sequence_ = kFirstSequence;
    ReceiveTimeout = 5000;
}

void TIdIcmpClient::PrepareEchoRequest(const std::string& payload, bool ipv6) {
    request_length_ = kRequestBytes;
    identifier_ = echo_request::OwnIdentifier();
    echo_request::Build(send_buffer_, identifier_, sequence_, GetTickCount(), payload, ipv6);
}

void TIdIcmpClient::WaitForAnswer(TReplyStatus& reply) {
    std::memset(receive_buffer_, 0, sizeof receive_buffer_);
    const uint32_t start = GetTickCount();
    const int32_t timeout = ReceiveTimeout;
    int32_t remaining = timeout;
    do {
        const int32_t n = ReceiveDatagram(receive_buffer_, kBufferBytes, remaining);
        if (n == -1)
            throw EIdSocketError(LastSocketError());
        if (DecodeIcmpDatagram(receive_buffer_, n, identifier_, sequence_, reply) ==
            DecodeOutcome::Settled)
            return;
        remaining = timeout - int32_t(TicksSince(start, GetTickCount()));
    } while (remaining > 0);
    DecodeIcmpDatagram(receive_buffer_, 0, identifier_, sequence_, reply);
}

void TIdIcmpClient::Ping(const std::string& payload, uint16_t sequence) {
    if (sequence != 0)
        sequence_ = sequence;
    const IpAddress to = DestinationAddress();
    PrepareEchoRequest(payload, to.IsIPv6());
    const uint32_t t0 = GetTickCount();
    SendDatagram(send_buffer_, request_length_, to);
    TReplyStatus reply;
    WaitForAnswer(reply);
    reply_status_ = reply;
    const uint32_t t1 = GetTickCount();
    // The counter's own wrap rule: one less than the modular difference once it wrapped.
    const uint32_t elapsed = t1 >= t0 ? t1 - t0 : t1 - t0 - 1;
    ReleaseSocket();
    reply_status_.RoundTripMs = elapsed;
    if (OnReply)
        OnReply(this, reply_status_);
    ++sequence_;
}

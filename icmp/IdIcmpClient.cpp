#include "IdIcmpClient.h"

#include <cstring>

#include "IcmpDecoder.h"
#include "IdException.h"
#include "IdSocketErrors.h"
#include "ProcessId.h"
#include "TickCount.h"

namespace {

void Put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value & 0xFF);
    at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// Internet checksum over whole 16-bit words, summed and stored in memory order so that the
// result is right on any byte order.
uint16_t InternetChecksum(const uint8_t* bytes, int length) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2) {
        uint16_t word;
        std::memcpy(&word, bytes + i, 2);
        sum += word;
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum = (sum >> 16) + (sum & 0xFFFF);
    return uint16_t(~sum);
}

constexpr int kPayloadOffset = 20;
constexpr int kPayloadBytes = 32;

} // namespace

TIdIcmpClient::TIdIcmpClient(TComponent* AOwner) : TIdRawClient(AOwner) {
    std::memset(receive_buffer_, 0, sizeof receive_buffer_);
    std::memset(send_buffer_, 0, sizeof send_buffer_);
    Protocol = 1;
    sequence_ = kFirstSequence;
    ReceiveTimeout = 5000;
}

void TIdIcmpClient::PrepareEchoRequest(const std::string& payload) {
    request_length_ = kRequestBytes;
    std::memset(send_buffer_, 0, size_t(request_length_));
    send_buffer_[0] = 8;
    send_buffer_[1] = 0;
    identifier_ = uint16_t(GetCurrentProcessId() & 0xFFFF);
    Put16(send_buffer_ + 4, identifier_);
    Put16(send_buffer_ + 6, sequence_);
    Put32(send_buffer_ + 8, GetTickCount());
    for (int i = 0; i < kPayloadBytes; ++i)
        send_buffer_[kPayloadOffset + i] =
            size_t(i) < payload.size() ? uint8_t(payload[size_t(i)]) : uint8_t('E');
    const uint16_t checksum = InternetChecksum(send_buffer_, request_length_);
    std::memcpy(send_buffer_ + 2, &checksum, 2);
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
    PrepareEchoRequest(payload);
    const uint32_t t0 = GetTickCount();
    SendDatagram(send_buffer_, request_length_);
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

#pragma once

#include <cstdint>
#include <string>

#include "IdIcmpException.h"
#include "IdIcmpReply.h"
#include "IdRawClient.h"

// One synchronous ICMP echo exchange per Ping: build the request, send it, wait for the
// answer that refers to it or for ReceiveTimeout, raise OnReply once, close the socket.
class TIdIcmpClient : public TIdRawClient {
public:
    static constexpr int kBufferBytes = 1024;
    static constexpr int kRequestBytes = 52;
    static constexpr uint16_t kFirstSequence = 3489;

    explicit TIdIcmpClient(TComponent* AOwner = nullptr);

    // Raises the socket layer's failures, and EIdIcmpException for a reply it cannot take.
    void Ping(const std::string& payload = "", uint16_t sequence = 0);

    const TReplyStatus& LastReply() const { return reply_status_; }
    TOnReplyEvent OnReply;

    // Sequence number the next request carries.
    uint16_t SequenceCounter() const { return sequence_; }
    void SetSequenceCounter(uint16_t value) { sequence_ = value; }

private:
    void PrepareEchoRequest(const std::string& payload, bool ipv6);
    void WaitForAnswer(TReplyStatus& reply);

    uint8_t receive_buffer_[kBufferBytes];
    uint8_t send_buffer_[kBufferBytes];
    uint16_t sequence_ = kFirstSequence;
    uint16_t identifier_ = 0; // as written into the request being answered
    int32_t request_length_ = kRequestBytes;
    TReplyStatus reply_status_;
};

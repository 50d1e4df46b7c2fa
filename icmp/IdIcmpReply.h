#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TComponent;

enum TReplyKind : uint8_t { rkEcho, rkError, rkTimeOut, rkUnreachable, rkTTLExceeded };

// The decoded answer to one echo request.
struct TReplyStatus {
    int32_t ByteCount = 0;
    std::string FromAddress;
    uint8_t MessageType = 0;
    uint16_t SequenceNumber = 0;
    uint32_t RoundTripMs = 0;
    uint8_t ReplyTTL = 0;
    TReplyKind ReplyKind = rkEcho;
};

using TOnReplyEvent = std::function<void(TComponent* ASender, const TReplyStatus& AReplyStatus)>;

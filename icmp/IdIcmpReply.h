#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TComponent;

enum TReplyKind : uint8_t { rkEcho, rkError, rkTimeOut, rkUnreachable, rkTTLExceeded };

// The decoded answer to one echo request.
struct TReplyStatus {
    int32_t ByteCount = 0;    // the datagram's, its IP header included
    int32_t HeaderBytes = 20; // of that IP header as the lines count it (IPv6: 40)
    std::string FromAddress;
    uint8_t MessageType = 0;
    uint16_t SequenceNumber = 0;
    uint32_t RoundTripMs = 0;
    uint8_t ReplyTTL = 0;
    TReplyKind ReplyKind = rkEcho;
};

using TOnReplyEvent = std::function<void(TComponent* ASender, const TReplyStatus& AReplyStatus)>;

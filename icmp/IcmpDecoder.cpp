#include "IcmpDecoder.h"

#include <cstring>

#include "IdException.h"
#include "IdStack.h"

namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestinationUnreachable = 3;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr int kIcmpHeaderBytes = 8;
constexpr int kMinIpHeaderWords = 5;

// The decoder never reads past the bytes received: a field beyond them reads as zero, the
// value it would have in the cleared receive buffer.
struct Datagram {
    const uint8_t* bytes;
    int n;
    uint8_t At(int i) const { return i < n ? bytes[i] : 0; }
    uint16_t LittleEndian16(int i) const { return uint16_t(At(i) | (At(i + 1) << 8)); }
};

void FillAnswer(const Datagram& d, uint8_t type, uint16_t sequence, TReplyStatus& reply) {
    reply.ByteCount = d.n;
    const uint8_t source[4] = {d.At(12), d.At(13), d.At(14), d.At(15)};
    uint32_t sourceNetworkOrder;
    std::memcpy(&sourceNetworkOrder, source, sizeof source);
    reply.FromAddress = DottedQuad(sourceNetworkOrder);
    reply.MessageType = type;
    reply.SequenceNumber = sequence;
    reply.ReplyTTL = d.At(8);
}

} // namespace

DecodeOutcome DecodeIcmpDatagram(const uint8_t* datagram, int n, uint16_t sequence,
                                 TReplyStatus& reply) {
    if (n <= 0) {
        reply.ByteCount = 0;
        reply.FromAddress = "0.0.0.0";
        reply.MessageType = 0;
        reply.SequenceNumber = sequence;
        reply.ReplyTTL = 0;
        reply.ReplyKind = rkTimeOut;
        return DecodeOutcome::Settled;
    }
    const Datagram d{datagram, n};
    const int icmp = 4 * (d.At(0) & 0x0F);
    if (n < icmp + kIcmpHeaderBytes)
        throw EIdIcmpException("Not enough bytes received");

    const uint8_t type = d.At(icmp);
    TReplyKind kind;
    uint16_t referred;
    switch (type) {
    case kEchoReply:
    case kEchoRequest:
        kind = rkEcho;
        referred = d.LittleEndian16(icmp + 6);
        break;
    case kDestinationUnreachable:
    case kTimeExceeded: {
        kind = type == kTimeExceeded ? rkTTLExceeded : rkUnreachable;
        // The report quotes the request's IPv4 header (of its own length) and then the
        // request's ICMP header; only a quote received in full can name the request.
        const int quotedIp = icmp + kIcmpHeaderBytes;
        if (n <= quotedIp)
            return DecodeOutcome::NotSettled;
        const int quotedWords = d.At(quotedIp) & 0x0F;
        if (quotedWords < kMinIpHeaderWords)
            return DecodeOutcome::NotSettled;
        const int quotedSequence = quotedIp + 4 * quotedWords + 6;
        if (n < quotedSequence + 2)
            return DecodeOutcome::NotSettled;
        referred = d.LittleEndian16(quotedSequence);
        break;
    }
    default:
        throw EIdIcmpException("Non-echo type response received");
    }
    if (referred != sequence)
        return DecodeOutcome::NotSettled;
    reply.ReplyKind = kind;
    FillAnswer(d, type, referred, reply);
    return DecodeOutcome::Settled;
}

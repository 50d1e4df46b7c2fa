#include "IcmpDecoder.h"

#include <cstring>

#include "IcmpMatch.h"
#include "IdIcmpException.h"
#include "IdStack.h"

namespace {

using namespace icmp_match;

// A field beyond the bytes received reads as zero, the value it would have in the cleared
// receive buffer.
uint8_t At(const uint8_t* d, int n, int i) {
    return i < n ? d[i] : 0;
}

void FillAnswer(const uint8_t* d, int n, uint8_t type, uint16_t sequence, TReplyStatus& reply) {
    reply.ByteCount = n;
    const uint8_t source[4] = {At(d, n, 12), At(d, n, 13), At(d, n, 14), At(d, n, 15)};
    uint32_t sourceNetworkOrder;
    std::memcpy(&sourceNetworkOrder, source, sizeof source);
    reply.FromAddress = DottedQuad(sourceNetworkOrder);
    reply.MessageType = type;
    reply.SequenceNumber = sequence;
    reply.ReplyTTL = At(d, n, 8);
}

} // namespace

DecodeOutcome DecodeIcmpDatagram(const uint8_t* datagram, int n, uint16_t identifier,
                                 uint16_t sequence, TReplyStatus& reply) {
    if (n <= 0) {
        reply.ByteCount = 0;
        reply.FromAddress = "0.0.0.0";
        reply.MessageType = 0;
        reply.SequenceNumber = sequence;
        reply.ReplyTTL = 0;
        reply.ReplyKind = rkTimeOut;
        return DecodeOutcome::Settled;
    }
    const Reference about = ReadReference(datagram, n);
    if (about.names == Names::TooShort)
        throw EIdIcmpException("Not enough bytes received");
    // Anything about another request, another program's included, is not this answer.
    if (!IsAbout(about, identifier, sequence))
        return DecodeOutcome::NotSettled;

    TReplyKind kind;
    switch (about.type) {
    case kEchoReply:
        kind = rkEcho;
        break;
    case kDestinationUnreachable:
        kind = rkUnreachable;
        break;
    case kTimeExceeded:
        kind = rkTTLExceeded;
        break;
    default:
        throw EIdIcmpException("Non-echo type response received");
    }
    reply.ReplyKind = kind;
    FillAnswer(datagram, n, about.type, sequence, reply);
    return DecodeOutcome::Settled;
}

/*
 * Maps ICMP types to reply kinds and fills a TReplyStatus from a received IPv4 or IPv6 datagram,
 * using the Reference that icmp_match reads from it. DecodeIcmpDatagram applies both for one
 * expected request. Empty input becomes a timeout answer, and a datagram about another request
 * leaves the request NotSettled. A datagram too short to read raises, as does a matching one whose
 * type has no kind.
 */
#include "IcmpDecoder.h"

#include <cstring>

#include "IcmpMatch.h"
#include "IdIcmpException.h"
#include "IpAddress.h"

namespace {

using namespace icmp_match;

// A field beyond the bytes received reads as zero, the value it would have in the cleared
// receive buffer.
uint8_t At(const uint8_t* d, int n, int i) {
    return i < n ? d[i] : 0;
}

} // namespace

// Types outside these return nullopt; callers turn that into rkError or an exception.
std::optional<TReplyKind> KindOfIcmpType(bool ipv6, uint8_t type) {
    if (ipv6) {
        switch (type) {
        case kEchoReply6:
            return rkEcho;
        case kDestinationUnreachable6:
        case kPacketTooBig6: // IPv4 reports it as unreachable (fragmentation needed)
            return rkUnreachable;
        case kTimeExceeded6:
            return rkTTLExceeded;
        default:
            return std::nullopt;
        }
    }
    switch (type) {
    case kEchoReply:
        return rkEcho;
    case kDestinationUnreachable:
        return rkUnreachable;
    case kTimeExceeded:
        return rkTTLExceeded;
    default:
        return std::nullopt;
    }
}

// ByteCount counts the whole datagram, IP header included. The source comes from IPv6 header bytes
// 8 to 23 or IPv4 bytes 12 to 15. The TTL or hop limit comes from byte 8 (IPv4) or byte 7 (IPv6).
void FillFromDatagram(const uint8_t* d, int n, const Reference& about, TReplyStatus& reply) {
    reply.ByteCount = n;
    reply.MessageType = about.type;
    reply.SequenceNumber = about.sequence;
    if (about.ipv6) {
        uint8_t source[16];
        for (int i = 0; i < 16; ++i)
            source[i] = At(d, n, 8 + i);
        reply.FromAddress = IpAddress::FromV6(source).Text();
        reply.ReplyTTL = At(d, n, 7);
        reply.HeaderBytes = kIpv6HeaderBytes;
        return;
    }
    const uint8_t source[4] = {At(d, n, 12), At(d, n, 13), At(d, n, 14), At(d, n, 15)};
    // The bytes are copied in wire order, so the value stays in network order as FromV4 is given
    // it here.
    uint32_t sourceNetworkOrder;
    std::memcpy(&sourceNetworkOrder, source, sizeof source);
    reply.FromAddress = IpAddress::FromV4(sourceNetworkOrder).Text();
    reply.ReplyTTL = At(d, n, 8);
    reply.HeaderBytes = 20;
}

DecodeOutcome DecodeIcmpDatagram(const uint8_t* datagram, int n, uint16_t identifier,
                                 uint16_t sequence, TReplyStatus& reply) {
    // Zero or a negative count means nothing arrived, and the request settles as a timeout.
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
    const std::optional<TReplyKind> kind = KindOfIcmpType(about.ipv6, about.type);
    if (!kind)
        throw EIdIcmpException("Non-echo type response received");
    reply.ReplyKind = *kind;
    FillFromDatagram(datagram, n, about, reply);
    // IsAbout has already matched the datagram to this sequence, so the expected one is recorded.
    reply.SequenceNumber = sequence;
    return DecodeOutcome::Settled;
}

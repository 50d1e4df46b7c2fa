#include "IcmpMatch.h"

namespace icmp_match {

namespace {

uint16_t LowByteFirst(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

Reference ReadReference6(const uint8_t* d, int n) {
    Reference r;
    r.ipv6 = true;
    r.icmpOffset = kIpv6HeaderBytes;
    if (n < r.icmpOffset + kIcmpHeaderBytes) {
        r.names = Names::TooShort;
        return r;
    }
    const uint8_t* icmp = d + r.icmpOffset;
    r.type = icmp[0];
    if (r.type == kEchoRequest6)
        return r;
    if (r.type == kEchoReply6) {
        r.names = Names::Echo;
        r.identifierOffset = r.icmpOffset + 4;
        r.checksumOffset = r.icmpOffset + 2;
        r.identifier = LowByteFirst(icmp + 4);
        r.sequence = LowByteFirst(icmp + 6);
        return r;
    }
    // Informational messages (128 and up) quote nothing.
    if (r.type >= 128)
        return r;
    const int quotedIp = r.icmpOffset + kIcmpHeaderBytes;
    const int quotedIcmp = quotedIp + kIpv6HeaderBytes;
    if (n < quotedIcmp + kIcmpHeaderBytes)
        return r;
    if ((d[quotedIp] >> 4) != 6 || d[quotedIp + 6] != kProtocolIcmp6 ||
        d[quotedIcmp] != kEchoRequest6)
        return r;
    r.names = Names::Quote;
    r.identifierOffset = quotedIcmp + 4;
    r.checksumOffset = quotedIcmp + 2;
    r.identifier = LowByteFirst(d + quotedIcmp + 4);
    r.sequence = LowByteFirst(d + quotedIcmp + 6);
    return r;
}

} // namespace

Reference ReadReference(const uint8_t* d, int n) {
    Reference r;
    if (n <= 0) {
        r.names = Names::TooShort;
        return r;
    }
    if ((d[0] >> 4) == 6)
        return ReadReference6(d, n);
    r.icmpOffset = 4 * (d[0] & 0x0F);
    if (n < r.icmpOffset + kIcmpHeaderBytes) {
        r.names = Names::TooShort;
        return r;
    }
    const uint8_t* icmp = d + r.icmpOffset;
    r.type = icmp[0];
    // An echo request is never the answer to one, though a raw socket sees the requests that
    // loop back through lo: ours would otherwise pass for our own reply.
    if (r.type == kEchoRequest)
        return r;
    if (r.type == kEchoReply) {
        r.names = Names::Echo;
        r.identifierOffset = r.icmpOffset + 4;
        r.checksumOffset = r.icmpOffset + 2;
        r.identifier = LowByteFirst(icmp + 4);
        r.sequence = LowByteFirst(icmp + 6);
        return r;
    }
    r.names = Names::Nothing;
    const int quotedIp = r.icmpOffset + kIcmpHeaderBytes;
    if (n <= quotedIp)
        return r;
    const int quotedWords = d[quotedIp] & 0x0F;
    if (quotedWords < kMinIpHeaderWords)
        return r;
    const int quotedIcmp = quotedIp + 4 * quotedWords;
    if (n < quotedIcmp + kIcmpHeaderBytes)
        return r;
    if (d[quotedIp + 9] != kProtocolIcmp || d[quotedIcmp] != kEchoRequest)
        return r;
    r.names = Names::Quote;
    r.identifierOffset = quotedIcmp + 4;
    r.checksumOffset = quotedIcmp + 2;
    r.identifier = LowByteFirst(d + quotedIcmp + 4);
    r.sequence = LowByteFirst(d + quotedIcmp + 6);
    return r;
}

} // namespace icmp_match

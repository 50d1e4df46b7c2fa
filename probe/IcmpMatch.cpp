#include "IcmpMatch.h"

namespace icmp_match {

namespace {

uint16_t LowByteFirst(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

// The echo header at `at` (an echo reply's own, or a quoted request's) names the request.
Reference Named(Reference r, Names names, const uint8_t* d, int at) {
    r.names = names;
    r.identifierOffset = at + 4;
    r.checksumOffset = at + 2;
    r.identifier = LowByteFirst(d + at + 4);
    r.sequence = LowByteFirst(d + at + 6);
    return r;
}

// Where the quoted echo request's ICMP header starts, or -1 when the quote names none in
// full: an IPv4 header of its own length (at least 5 words, protocol ICMP) before it.
int QuotedEcho(const uint8_t* d, int n, int quotedIp) {
    if (n <= quotedIp)
        return -1;
    const int quotedWords = d[quotedIp] & 0x0F;
    if (quotedWords < kMinIpHeaderWords)
        return -1;
    const int quotedIcmp = quotedIp + 4 * quotedWords;
    if (n < quotedIcmp + kIcmpHeaderBytes || d[quotedIp + 9] != kProtocolIcmp ||
        d[quotedIcmp] != kEchoRequest)
        return -1;
    return quotedIcmp;
}

// The same behind a 40-byte IPv6 header (next header ICMPv6).
int QuotedEcho6(const uint8_t* d, int n, int quotedIp) {
    const int quotedIcmp = quotedIp + kIpv6HeaderBytes;
    if (n < quotedIcmp + kIcmpHeaderBytes || (d[quotedIp] >> 4) != 6 ||
        d[quotedIp + 6] != kProtocolIcmp6 || d[quotedIcmp] != kEchoRequest6)
        return -1;
    return quotedIcmp;
}

} // namespace

Reference ReadReference(const uint8_t* d, int n) {
    Reference r;
    if (n <= 0) {
        r.names = Names::TooShort;
        return r;
    }
    r.ipv6 = (d[0] >> 4) == 6;
    r.icmpOffset = r.ipv6 ? kIpv6HeaderBytes : 4 * (d[0] & 0x0F);
    if (n < r.icmpOffset + kIcmpHeaderBytes) {
        r.names = Names::TooShort;
        return r;
    }
    r.type = d[r.icmpOffset];
    // An echo request is never the answer to one, though a raw socket sees the requests that
    // loop back through lo: ours would otherwise pass for our own reply.
    if (r.type == (r.ipv6 ? kEchoRequest6 : kEchoRequest))
        return r;
    if (r.type == (r.ipv6 ? kEchoReply6 : kEchoReply))
        return Named(r, Names::Echo, d, r.icmpOffset);
    // ICMPv6 informational messages (128 and up) quote nothing.
    if (r.ipv6 && r.type >= 128)
        return r;
    const int quotedIp = r.icmpOffset + kIcmpHeaderBytes;
    const int quotedIcmp = r.ipv6 ? QuotedEcho6(d, n, quotedIp) : QuotedEcho(d, n, quotedIp);
    return quotedIcmp < 0 ? r : Named(r, Names::Quote, d, quotedIcmp);
}

} // namespace icmp_match

// libFuzzer target for the datagram decoder. Input: the awaited identifier and sequence
// number (two bytes each, low byte first), then the received datagram (IPv4, or ICMPv6 behind
// its IPv6 header). Any read outside the
// datagram, any exception but the decoder's two, and any answer that breaks the decoding rules is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "AddressLiteral.h"
#include "IcmpDecoder.h"
#include "IdIcmpException.h"
#include "IdStack.h"

namespace {

// The receive buffer holds 1024 bytes; nothing longer ever reaches the decoder.
constexpr size_t kMaxDatagram = 1024;

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const uint16_t identifier = uint16_t(data[0] | data[1] << 8);
    const uint16_t sequence = uint16_t(data[2] | data[3] << 8);
    const size_t n = std::min(size - 4, kMaxDatagram);
    // An exactly sized heap block: AddressSanitizer reports a read one byte past it.
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[n]);
    if (n > 0)
        std::memcpy(datagram.get(), data + 4, n);

    TReplyStatus reply;
    reply.FromAddress = "untouched";
    reply.ByteCount = -1;
    DecodeOutcome outcome;
    try {
        outcome = DecodeIcmpDatagram(datagram.get(), int(n), identifier, sequence, reply);
    } catch (const EIdIcmpException& e) {
        const std::string message = e.what();
        Require(message == "Not enough bytes received" ||
                message == "Non-echo type response received");
        return 0;
    }
    if (outcome == DecodeOutcome::NotSettled) {
        Require(n > 0 && reply.FromAddress == "untouched" && reply.ByteCount == -1);
        return 0;
    }
    if (n == 0) {
        Require(reply.ReplyKind == rkTimeOut && reply.FromAddress == "0.0.0.0");
        return 0;
    }
    const uint8_t* d = datagram.get();
    if ((d[0] >> 4) == 6) {
        // An ICMPv6 message behind the 40-byte header the receiving side writes.
        constexpr size_t kIcmp = 40;
        Require(kIcmp + 8 <= n && reply.MessageType == d[kIcmp] && reply.HeaderBytes == 40);
        size_t named6 = kIcmp + 4;
        switch (reply.MessageType) {
        case 129:
            Require(reply.ReplyKind == rkEcho);
            break;
        case 1:
        case 2:
        case 3: {
            Require(reply.ReplyKind == (reply.MessageType == 3 ? rkTTLExceeded : rkUnreachable));
            const size_t quoted = kIcmp + 8, quotedIcmp = quoted + 40;
            Require(quotedIcmp + 8 <= n && (d[quoted] >> 4) == 6 && d[quoted + 6] == 58 &&
                    d[quotedIcmp] == 128);
            named6 = quotedIcmp + 4;
            break;
        }
        default:
            Require(false);
        }
        Require(uint16_t(d[named6] | d[named6 + 1] << 8) == identifier);
        Require(uint16_t(d[named6 + 2] | d[named6 + 3] << 8) == sequence);
        Require(reply.ByteCount == int32_t(n) && reply.ReplyTTL == d[7]);
        Require(reply.FromAddress.find(':') != std::string::npos);
        return 0;
    }
    const size_t icmp = 4 * (d[0] & 0x0F);
    Require(icmp + 8 <= n);
    Require(reply.MessageType == d[icmp]);
    // Where the answer's identifier and sequence must be: its own header, or the quoted
    // echo request's, received in full.
    size_t named = icmp + 4;
    switch (reply.MessageType) {
    case 0:
    case 8:
        Require(reply.ReplyKind == rkEcho);
        break;
    case 3:
    case 11: {
        Require(reply.ReplyKind == (reply.MessageType == 3 ? rkUnreachable : rkTTLExceeded));
        const size_t quoted = icmp + 8;
        Require(quoted < n && (d[quoted] & 0x0F) >= 5);
        const size_t quotedIcmp = quoted + 4 * (d[quoted] & 0x0F);
        Require(quotedIcmp + 8 <= n && d[quoted + 9] == 1 && d[quotedIcmp] == 8);
        named = quotedIcmp + 4;
        break;
    }
    default:
        Require(false);
    }
    Require(uint16_t(d[named] | d[named + 1] << 8) == identifier);
    Require(uint16_t(d[named + 2] | d[named + 3] << 8) == sequence);
    Require(reply.ByteCount == int32_t(n) && reply.SequenceNumber == sequence);
    uint32_t from = 0;
    Require(ParseDecimalQuad(reply.FromAddress, from));
    return 0;
}

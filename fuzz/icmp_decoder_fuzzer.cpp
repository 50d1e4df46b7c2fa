// libFuzzer target for the datagram decoder. Input: the awaited sequence number (two bytes,
// low byte first), then the received datagram. Any read outside the datagram, any exception
// but the decoder's two, and any answer that breaks the decoding rules is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "IcmpDecoder.h"
#include "IdException.h"

namespace {

// The receive buffer holds 1024 bytes; nothing longer ever reaches the decoder.
constexpr size_t kMaxDatagram = 1024;

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

bool IsDottedQuad(const std::string& text) {
    int dots = 0;
    for (const char c : text) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint16_t sequence = uint16_t(data[0] | data[1] << 8);
    const size_t n = std::min(size - 2, kMaxDatagram);
    // An exactly sized heap block: AddressSanitizer reports a read one byte past it.
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[n]);
    if (n > 0)
        std::memcpy(datagram.get(), data + 2, n);

    TReplyStatus reply;
    reply.FromAddress = "untouched";
    reply.ByteCount = -1;
    DecodeOutcome outcome;
    try {
        outcome = DecodeIcmpDatagram(datagram.get(), int(n), sequence, reply);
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
    const int icmp = 4 * (datagram[0] & 0x0F);
    Require(size_t(icmp) + 8 <= n);
    Require(reply.MessageType == datagram[size_t(icmp)]);
    switch (reply.MessageType) {
    case 0:
    case 8:
        Require(reply.ReplyKind == rkEcho);
        break;
    case 3:
        Require(reply.ReplyKind == rkUnreachable);
        break;
    case 11:
        Require(reply.ReplyKind == rkTTLExceeded);
        break;
    default:
        Require(false);
    }
    Require(reply.ByteCount == int32_t(n) && reply.SequenceNumber == sequence);
    Require(IsDottedQuad(reply.FromAddress));
    return 0;
}

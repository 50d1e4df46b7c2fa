/*
 * Builds the fixed 52-byte echo request in a caller's buffer and computes its IPv4 checksum.
 * Identifier, sequence and tick are written byte by byte, low byte first, so the bytes sent are
 * the same on any host byte order.
 */
#include "EchoRequest.h"

#include <cstring>

#include "ProcessId.h"

namespace echo_request {

namespace {

constexpr int kPayloadOffset = 20;

void PutLowByteFirst(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

} // namespace

uint16_t OwnIdentifier() {
    return uint16_t(GetCurrentProcessId() & 0xFFFF);
}

uint16_t InternetChecksum(const uint8_t* bytes, int length) {
    uint32_t sum = 0;
    // Sums whole words only; an odd last byte would be left out, and kBytes is even.
    for (int i = 0; i + 1 < length; i += 2) {
        uint16_t word;
        std::memcpy(&word, bytes + i, 2);
        sum += word;
    }
    // Folding twice is enough, because the first fold can carry once more: 0x1FFFF folds to
    // 0x10000, then to 0x0001.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum = (sum >> 16) + (sum & 0xFFFF);
    return uint16_t(~sum);
}

void Build(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t tick,
           std::string_view payload, bool ipv6) {
    std::memset(out, 0, kBytes);
    out[0] = ipv6 ? 128 : 8;
    PutLowByteFirst(out + 4, identifier, 2);
    PutLowByteFirst(out + 6, sequence, 2);
    PutLowByteFirst(out + 8, tick, 4);
    for (int i = kPayloadOffset; i < kBytes; ++i) {
        const size_t at = size_t(i - kPayloadOffset);
        out[i] = at < payload.size() ? uint8_t(payload[at]) : uint8_t('E');
    }
    if (ipv6)
        return;
    // The checksum field is still zero from the memset while the sum is taken.
    const uint16_t checksum = InternetChecksum(out, kBytes);
    std::memcpy(out + 2, &checksum, 2);
}

} // namespace echo_request

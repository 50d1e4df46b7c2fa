#include "IdentifierSwap.h"

namespace {

uint16_t Word(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}

void PutWord(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// The Internet checksum at `checksum` after one 16-bit word it covers went from `before` to
// `after` (RFC 1624, equation 3).
void Mend(uint8_t* checksum, uint16_t before, uint16_t after) {
    uint32_t sum = uint16_t(~Word(checksum)) + uint16_t(~before) + uint32_t(after);
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    PutWord(checksum, uint16_t(~sum));
}

// Writes `to` at `at` (low byte first) and mends `checksum`, which covers it; and
// `outerChecksum` (null: none), which covers both.
void Swap(uint8_t* at, uint16_t to, uint8_t* checksum, uint8_t* outerChecksum) {
    const uint16_t before = Word(at);
    at[0] = uint8_t(to & 0xFF);
    at[1] = uint8_t(to >> 8);
    const uint16_t after = Word(at);
    if (outerChecksum != nullptr)
        Mend(outerChecksum, before, after);
    if (checksum == nullptr)
        return;
    const uint16_t checksumBefore = Word(checksum);
    Mend(checksum, before, after);
    if (outerChecksum != nullptr)
        Mend(outerChecksum, checksumBefore, Word(checksum));
}

} // namespace

void SwapRequestIdentifier(uint8_t* echo, size_t length, uint16_t to) {
    if (length >= 8)
        Swap(echo + 4, to, echo + 2, nullptr);
}

void SwapReplyIdentifier(uint8_t* d, int n, const icmp_match::Reference& about, uint16_t to) {
    if (about.identifierOffset == 0 || about.identifierOffset + 2 > n)
        return;
    // A report's quote may end before the quoted checksum; the report's own covers it all.
    uint8_t* quoted = about.names == icmp_match::Names::Quote && about.checksumOffset + 2 <= n
                          ? d + about.checksumOffset
                          : nullptr;
    if (about.names == icmp_match::Names::Echo)
        Swap(d + about.identifierOffset, to, d + about.checksumOffset, nullptr);
    else
        Swap(d + about.identifierOffset, to, quoted, d + about.icmpOffset + 2);
}

/*
 * Builds and reads raw IPv4/ICMP and IPv6/ICMPv6 bytes for the lab. The free functions in
 * namespace lab convert addresses between text and network-order binary, compute the RFC 1071 sum,
 * assemble whole datagrams and fill in ICMP checksums; EchoRequest chains them into a finished
 * echo request. LabPacket goes the other way: IsIpv4 and IsIpv6 decide the family from the version
 * nibble and the length, HeaderLength and Icmp locate the payload, and each field reader falls
 * back to 0, empty or false when the family checks fail. The readers therefore need no order of
 * calls and may be called on any recorded datagram.
 */
#include "LabPacket.h"

#include <algorithm>

#include <arpa/inet.h>

#include <stdexcept>

namespace lab {

// Adds 16-bit big-endian words into a 32-bit accumulator, then folds the carries back in; e.g.
// bytes FF FF 00 01 sum to 0x10000, fold to 0x0001 and return 0xFFFE. Over a span that already
// holds its correct checksum the result is 0, which is how the validity checks below use it.
uint16_t InternetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    // An odd last byte is the high byte of a word whose low byte is zero.
    if (i < bytes.size())
        sum += static_cast<uint32_t>(bytes[i] << 8);
    // Repeated because adding the carry can carry again; e.g. 0x1FFFE folds to 0xFFFF and then
    // stops.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum); // host value of the big-endian field
}

uint32_t ParseAddress(const std::string& dottedQuad) {
    in_addr address{};
    if (inet_pton(AF_INET, dottedQuad.c_str(), &address) != 1)
        throw std::invalid_argument("lab: not an IPv4 address: " + dottedQuad);
    return address.s_addr;
}

std::string FormatAddress(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{networkOrder};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Accepts any text inet_pton reads for AF_INET6 and fills the 16 bytes in network order; anything
// else throws std::invalid_argument.
Ipv6Address ParseAddress6(const std::string& text) {
    Ipv6Address address{};
    if (inet_pton(AF_INET6, text.c_str(), address.data()) != 1)
        throw std::invalid_argument("lab: not an IPv6 address: " + text);
    return address;
}

std::string FormatAddress6(const Ipv6Address& address) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return text;
}

bool IsIpv6Address(const std::string& text) {
    Ipv6Address address{};
    return inet_pton(AF_INET6, text.c_str(), address.data()) == 1;
}

// IPv6 is tried first; any other text goes through the IPv4 parser, whose exception is replaced by
// one naming both families. E.g. "2001:DB8::1" comes back as "2001:db8::1".
std::string NormalizeAddress(const std::string& text) {
    if (IsIpv6Address(text))
        return FormatAddress6(ParseAddress6(text));
    try {
        return FormatAddress(ParseAddress(text));
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("lab: not an IPv4 or IPv6 address: " + text);
    }
}

namespace {

// Most significant byte first; the vector must already hold offset + 2 bytes.
void PutBig16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

// Copies the value's bytes as they lie in memory, so a network-order address lands in wire order
// without any swap.
void PutAddress(std::vector<uint8_t>& bytes, size_t offset, uint32_t networkOrder) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&networkOrder);
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = raw[i];
}

} // namespace

// 0x45 is version 4 with five header words (20 bytes). Total length goes at 2, identification at
// 4, flags and fragment offset at 6 stay zero, TTL at 8, protocol at 9, checksum at 10, addresses
// at 12 and 16.
std::vector<uint8_t> BuildIpv4(uint32_t source, uint32_t destination, uint8_t ttl, uint8_t protocol,
                               std::span<const uint8_t> payload, uint16_t identification) {
    std::vector<uint8_t> datagram(20 + payload.size());
    datagram[0] = 0x45;
    PutBig16(datagram, 2, static_cast<uint16_t>(datagram.size()));
    PutBig16(datagram, 4, identification);
    datagram[8] = ttl;
    datagram[9] = protocol;
    PutAddress(datagram, 12, source);
    PutAddress(datagram, 16, destination);
    // The sum runs once every header field is set, while bytes 10 and 11 are still zero from the
    // vector's initialisation; the payload is not covered by the IPv4 header checksum.
    PutBig16(datagram, 10, InternetChecksum(std::span(datagram.data(), 20)));
    std::copy(payload.begin(), payload.end(), datagram.begin() + 20);
    return datagram;
}

std::vector<uint8_t> BuildIpv6(const Ipv6Address& source, const Ipv6Address& destination,
                               uint8_t hopLimit, uint8_t nextHeader,
                               std::span<const uint8_t> payload) {
    std::vector<uint8_t> datagram(40 + payload.size());
    datagram[0] = 0x60; // version 6, traffic class and flow label 0
    // Unlike IPv4's total length, IPv6's payload length leaves out the 40-byte fixed header.
    PutBig16(datagram, 4, static_cast<uint16_t>(payload.size()));
    datagram[6] = nextHeader;
    datagram[7] = hopLimit;
    // The source takes bytes 8 to 23 and the destination bytes 24 to 39.
    std::copy(source.begin(), source.end(), datagram.begin() + 8);
    std::copy(destination.begin(), destination.end(), datagram.begin() + 24);
    std::copy(payload.begin(), payload.end(), datagram.begin() + 40);
    return datagram;
}

// The 40-byte pseudo-header and the message are laid into one scratch buffer and summed in a
// single pass.
uint16_t Icmp6Checksum(std::span<const uint8_t> icmp, const Ipv6Address& source,
                       const Ipv6Address& destination) {
    // Pseudo-header: source, destination, 32-bit upper-layer length, 3 zero bytes, 58.
    std::vector<uint8_t> summed(40 + icmp.size(), 0);
    std::copy(source.begin(), source.end(), summed.begin());
    std::copy(destination.begin(), destination.end(), summed.begin() + 16);
    // The length is written big-endian into bytes 32 to 35; bytes 36 to 38 stay zero.
    const auto length = static_cast<uint32_t>(icmp.size());
    summed[32] = static_cast<uint8_t>(length >> 24);
    summed[33] = static_cast<uint8_t>(length >> 16);
    summed[34] = static_cast<uint8_t>(length >> 8);
    summed[35] = static_cast<uint8_t>(length);
    summed[39] = 58;
    std::copy(icmp.begin(), icmp.end(), summed.begin() + 40);
    return InternetChecksum(summed);
}

// Messages shorter than 4 bytes have no checksum field and are left unchanged. The field is zeroed
// first because the sum must be taken with it as zero; a stale value would otherwise be summed in.
void FinishIcmp6Checksum(std::vector<uint8_t>& icmp, const Ipv6Address& source,
                         const Ipv6Address& destination) {
    if (icmp.size() < 4)
        return;
    icmp[2] = icmp[3] = 0;
    PutBig16(icmp, 2, Icmp6Checksum(icmp, source, destination));
}

// IPv4 ICMP has no pseudo-header, so the sum covers the message alone.
void FinishIcmpChecksum(std::vector<uint8_t>& icmp) {
    if (icmp.size() < 4)
        return;
    icmp[2] = icmp[3] = 0;
    PutBig16(icmp, 2, InternetChecksum(icmp));
}

// Lengths under 8 are raised to 8 so the header fits. The 'E' fill also covers checksum bytes 2
// and 3, which FinishIcmpChecksum zeroes before summing. An identifier of 0x1234 is stored as 34
// 12, which IdentifierNetworkOrder would read back as 0x3412.
std::vector<uint8_t> EchoRequest(uint16_t identifier, uint16_t sequence, size_t length,
                                 uint8_t type, uint8_t code) {
    std::vector<uint8_t> icmp(std::max<size_t>(length, 8), 'E');
    icmp[0] = type;
    icmp[1] = code;
    icmp[4] = uint8_t(identifier & 0xFF);
    icmp[5] = uint8_t(identifier >> 8);
    icmp[6] = uint8_t(sequence & 0xFF);
    icmp[7] = uint8_t(sequence >> 8);
    FinishIcmpChecksum(icmp);
    return icmp;
}

} // namespace lab

using lab::FormatAddress;
using lab::InternetChecksum;

namespace {

// Callers pass offset 8 or 24 only after IsIpv6 has confirmed at least 40 bytes.
lab::Ipv6Address Address6At(const std::vector<uint8_t>& bytes, size_t offset) {
    lab::Ipv6Address address{};
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
              bytes.begin() + static_cast<std::ptrdiff_t>(offset + 16), address.begin());
    return address;
}

} // namespace

// Needs 20 bytes and version 4, and the header length (IHL words times 4) must fit the buffer;
// e.g. a first byte of 0x46 means a 24-byte header with options.
bool LabPacket::IsIpv4() const {
    if (bytes.size() < 20 || (bytes[0] >> 4) != 4)
        return false;
    return static_cast<size_t>(bytes[0] & 0x0F) * 4 <= bytes.size();
}

bool LabPacket::IsIpv6() const {
    return bytes.size() >= 40 && (bytes[0] >> 4) == 6;
}

// IPv6 is tested first; 0 is the value the other readers take as "neither family".
size_t LabPacket::HeaderLength() const {
    if (IsIpv6())
        return 40;
    return IsIpv4() ? static_cast<size_t>(bytes[0] & 0x0F) * 4 : 0;
}

uint8_t LabPacket::Ttl() const {
    if (IsIpv6())
        return bytes[7];
    return IsIpv4() ? bytes[8] : 0;
}

uint8_t LabPacket::Protocol() const {
    if (IsIpv6())
        return bytes[6];
    return IsIpv4() ? bytes[9] : 0;
}

std::string LabPacket::Source() const {
    if (IsIpv6())
        return lab::FormatAddress6(Address6At(bytes, 8));
    if (!IsIpv4())
        return {};
    uint32_t address;
    // The four bytes are copied raw into a uint32_t so they stay in network order for
    // FormatAddress.
    std::copy(bytes.begin() + 12, bytes.begin() + 16, reinterpret_cast<uint8_t*>(&address));
    return FormatAddress(address);
}

std::string LabPacket::Destination() const {
    if (IsIpv6())
        return lab::FormatAddress6(Address6At(bytes, 24));
    if (!IsIpv4())
        return {};
    uint32_t address;
    std::copy(bytes.begin() + 16, bytes.begin() + 20, reinterpret_cast<uint8_t*>(&address));
    return FormatAddress(address);
}

// An IPv4 header that contains its own correct checksum sums to 0; a header length of 0 counts as
// invalid.
bool LabPacket::HeaderChecksumValid() const {
    if (IsIpv6())
        return true;
    const size_t length = HeaderLength();
    return length && InternetChecksum(std::span(bytes.data(), length)) == 0;
}

bool LabPacket::IsIcmp() const {
    if (IsIpv6())
        return Protocol() == 58;
    return IsIpv4() && Protocol() == 1;
}

bool LabPacket::IsEchoRequest() const {
    // Eight bytes are required so that the identifier and sequence readers have their fields.
    return IsIcmp() && Icmp().size() >= 8 && IcmpType() == (IsIpv6() ? 128 : 8);
}

// For IPv4 the payload runs to the end of the buffer and the total length field is not read. For
// IPv6 it is clamped to the payload length field; e.g. 100 bytes with a field of 48 give a 48-byte
// span.
std::span<const uint8_t> LabPacket::Icmp() const {
    const size_t length = HeaderLength();
    if (!length)
        return {};
    size_t payload = bytes.size() - length;
    if (IsIpv6()) // the payload length field says where the datagram ends
        payload = std::min<size_t>(payload, static_cast<size_t>(bytes[4] << 8 | bytes[5]));
    return std::span(bytes.data() + length, payload);
}

uint8_t LabPacket::IcmpType() const {
    const auto icmp = Icmp();
    return icmp.size() >= 1 ? icmp[0] : 0;
}

uint8_t LabPacket::IcmpCode() const {
    const auto icmp = Icmp();
    return icmp.size() >= 2 ? icmp[1] : 0;
}

// ICMPv6 needs the datagram's addresses for the pseudo-header, while IPv4 ICMP sums the message
// alone; both give 0 when the stored checksum is right.
bool LabPacket::IcmpChecksumValid() const {
    const auto icmp = Icmp();
    if (icmp.size() < 4)
        return false;
    if (IsIpv6())
        return lab::Icmp6Checksum(icmp, Address6At(bytes, 8), Address6At(bytes, 24)) == 0;
    return InternetChecksum(icmp) == 0;
}

namespace {

// Returns 0 when the two bytes lie past the message. For bytes 34 12, lowByteFirst gives 0x1234
// and the other order gives 0x3412.
uint16_t Read16(std::span<const uint8_t> icmp, size_t offset, bool lowByteFirst) {
    if (icmp.size() < offset + 2)
        return 0;
    const uint8_t first = icmp[offset], second = icmp[offset + 1];
    return lowByteFirst ? static_cast<uint16_t>(second << 8 | first)
                        : static_cast<uint16_t>(first << 8 | second);
}

} // namespace

uint16_t LabPacket::IdentifierNetworkOrder() const {
    return Read16(Icmp(), 4, false);
}
uint16_t LabPacket::IdentifierLowByteFirst() const {
    return Read16(Icmp(), 4, true);
}
uint16_t LabPacket::SequenceNetworkOrder() const {
    return Read16(Icmp(), 6, false);
}
uint16_t LabPacket::SequenceLowByteFirst() const {
    return Read16(Icmp(), 6, true);
}

// A message of 8 bytes or fewer has no echo data and gives an empty span.
std::span<const uint8_t> LabPacket::EchoData() const {
    const auto icmp = Icmp();
    return icmp.size() > 8 ? icmp.subspan(8) : std::span<const uint8_t>{};
}

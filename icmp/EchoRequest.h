#pragma once

#include <cstdint>
#include <string_view>

// The 52-byte echo request the engine sends: type 8 (ICMPv6: 128), code 0, checksum, identifier and
// sequence number low byte first, the tick count of the send in bytes 8 to 11, and 32 bytes
// of payload ('E' where no payload text is given) from byte 20.
namespace echo_request {

constexpr int kBytes = 52;

// Low 16 bits of the process id: the identifier of every request of this process.
uint16_t OwnIdentifier();

// Fills out[0..kBytes) and the checksum; the payload's first 32 bytes go from byte 20.
// `ipv6`: an ICMPv6 echo request (type 128), whose checksum the kernel writes (it covers
// the addresses): left zero here.
void Build(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t tick,
           std::string_view payload = {}, bool ipv6 = false);

// Internet checksum over whole 16-bit words, in memory order (right on any byte order).
uint16_t InternetChecksum(const uint8_t* bytes, int length);

} // namespace echo_request

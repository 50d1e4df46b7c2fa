// libFuzzer target for sondrel-icmp-helper's request parser. Input: a flags byte (bit 0: the
// message was truncated; bits 1-2: descriptors that came along), the identifier the helper
// serves (two bytes, low byte first), then the message. Any read outside the message, and any
// acceptance of what ping would not do, is a finding.
#include <arpa/inet.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ProbeRequest.h"

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace raw_socket_helper;
    if (size < 3)
        return 0;
    const bool truncated = (data[0] & 1) != 0;
    const int descriptors = (data[0] >> 1) & 3;
    const uint16_t identifier = uint16_t(data[1] | data[2] << 8);
    const size_t n = size - 3;
    // An exactly sized heap block: AddressSanitizer reports a read one byte past it.
    std::unique_ptr<uint8_t[]> message(new uint8_t[n == 0 ? 1 : n]);
    if (n > 0)
        std::memcpy(message.get(), data + 3, n);

    ProbeRequest request;
    const int error =
        ParseProbeRequest(message.get(), n, truncated, descriptors, identifier, request);
    Require(error == 0 || error == EINVAL || error == EPERM || error == EACCES ||
            error == EMSGSIZE || error == EAFNOSUPPORT);
    if (error != 0)
        return 0;

    RequestHeader header;
    Require(n >= sizeof header && !truncated);
    std::memcpy(&header, message.get(), sizeof header);
    Require(header.magic == kRequestMagic && header.socket != 0 && request.socket == header.socket);
    Require(request.operation == header.operation);
    switch (request.operation) {
    case kOpen:
    case kSetTtl:
        Require(n == sizeof header && descriptors <= (request.operation == kOpen ? 1 : 0));
        Require(request.ttl == kDefaultTtl || (request.ttl >= 1 && request.ttl <= 255));
        Require(request.operation != kOpen || request.family == AF_INET ||
                request.family == AF_INET6);
        break;
    case kClose:
        Require(n == sizeof header && descriptors == 0);
        break;
    case kSend: {
        // Only what ping sends: an echo request with our identifier and a good checksum, at
        // most the engine's size, to a unicast address.
        Require(descriptors == 0 && request.echo == message.get() + sizeof header);
        Require(request.echoLength == n - sizeof header);
        Require(request.echoLength >= 8 && request.echoLength <= kMaxEchoBytes);
        const uint8_t* e = request.echo;
        if (request.family == AF_INET6) {
            // The kernel writes the checksum of an ICMPv6 echo request.
            Require(e[0] == 128 && e[1] == 0 && uint16_t(e[4] | e[5] << 8) == identifier);
            const uint8_t* a = request.destination6;
            Require(a[0] != 0xFF);
            bool zero = true;
            for (int i = 0; i < 16; ++i)
                zero = zero && a[i] == 0;
            Require(!zero);
            break;
        }
        Require(request.family == AF_INET);
        Require(e[0] == 8 && e[1] == 0 && uint16_t(e[4] | e[5] << 8) == identifier);
        uint32_t sum = 0;
        for (size_t i = 0; i < request.echoLength; ++i)
            sum += i % 2 == 0 ? uint32_t(e[i]) << 8 : e[i];
        while (sum > 0xFFFF)
            sum = (sum >> 16) + (sum & 0xFFFF);
        Require(sum == 0xFFFF);
        const uint32_t to = ntohl(request.destination);
        Require(to >= 0x01000000u && to < 0xE0000000u);
        break;
    }
    default:
        Require(false);
    }
    return 0;
}

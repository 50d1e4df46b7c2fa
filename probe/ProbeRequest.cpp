/*
 * Checks one request from the program before the helper acts on it, turning raw bytes into a
 * ProbeRequest or an errno. ParseProbeRequest copies the fixed header, checks the magic and socket
 * number, then branches on the operation. Sends are further checked for echo type, code,
 * identifier, IPv4 checksum and a unicast destination, using the helpers defined here. The filled
 * request's echo pointer points into `bytes`, so the caller must keep that buffer alive while it
 * uses the request.
 */
#include "ProbeRequest.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

using namespace raw_socket_helper;

namespace {

constexpr uint8_t kEchoRequestType = 8;
constexpr uint8_t kEchoRequestType6 = 128;
constexpr size_t kIcmpHeaderBytes = 8;

bool ValidTtl(int32_t ttl) {
    // kDefaultTtl is -1, so this accepts -1 or 1..255; 0 fails here, and only a send admits it, on
    // its own test.
    return ttl == kDefaultTtl || (ttl >= 1 && ttl <= 255);
}

} // namespace

bool IsUnicastDestination(uint32_t address) {
    const uint32_t host = ntohl(address);
    return (host >> 24) != 0 && host < 0xE0000000u;
}

bool IsUnicastDestination6(const uint8_t a[16]) {
    static constexpr uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    bool unspecified = true;
    for (int i = 0; i < 16; ++i)
        unspecified = unspecified && a[i] == 0;
    // The a[0] test rejects ff00::/8 multicast, and the memcmp rejects ::ffff:0:0/96.
    return !unspecified && a[0] != 0xFF && std::memcmp(a, kMappedPrefix, 12) != 0;
}

bool ChecksumVerifies(const uint8_t* bytes, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 2)
        sum += uint32_t(bytes[i] << 8) | (i + 1 < length ? bytes[i + 1] : 0u);
    while (sum > 0xFFFF)
        sum = (sum >> 16) + (sum & 0xFFFF);
    return sum == 0xFFFF;
}

int ParseProbeRequest(const uint8_t* bytes, size_t length, bool truncated, int descriptors,
                      uint16_t identifier, ProbeRequest& request) {
    // Clearing first means no field from an earlier parse survives an error return.
    request = ProbeRequest{};
    RequestHeader header;
    if (length < sizeof header)
        return EINVAL;
    // Copying into a local struct avoids reading a misaligned header in place.
    std::memcpy(&header, bytes, sizeof header);
    if (header.magic != kRequestMagic || header.socket == 0)
        return EINVAL;
    request.operation = header.operation;
    request.socket = header.socket;
    const size_t rest = length - sizeof header;
    switch (header.operation) {
    case kOpen:
    case kSetTtl:
        // An open brings the descriptor of a new lane, or none to reuse one.
        if (truncated || rest != 0 || descriptors > (header.operation == kOpen ? 1 : 0) ||
            !ValidTtl(header.ttl))
            return EINVAL;
        if (header.operation == kOpen && header.family != AF_INET && header.family != AF_INET6)
            return EAFNOSUPPORT;
        request.ttl = header.ttl;
        request.family = header.family;
        return 0;
    case kClose:
        return truncated || rest != 0 || descriptors != 0 ? EINVAL : 0;
    case kSend: {
        // These EINVAL checks run before the size check, so a bad TTL or a passed descriptor
        // reports EINVAL even when the echo is also too long.
        if (descriptors != 0 || (header.ttl != 0 && !ValidTtl(header.ttl)))
            return EINVAL;
        request.ttl = header.ttl;
        if (truncated || rest > kMaxEchoBytes)
            return EMSGSIZE;
        if (rest < kIcmpHeaderBytes)
            return EINVAL;
        const uint8_t* echo = bytes + sizeof header;
        const uint16_t named = uint16_t(echo[4] | echo[5] << 8); // written low byte first
        if (header.family == AF_INET6) {
            // The kernel writes an ICMPv6 socket's checksums (they cover addresses the program
            // does not choose), so there is none to check.
            if (echo[0] != kEchoRequestType6 || echo[1] != 0 || named != identifier)
                return EPERM;
            if (!IsUnicastDestination6(header.destination))
                return EACCES;
            std::memcpy(request.destination6, header.destination, 16);
            request.scope = header.scope;
        } else if (header.family == AF_INET) {
            if (echo[0] != kEchoRequestType || echo[1] != 0 || named != identifier ||
                !ChecksumVerifies(echo, rest))
                return EPERM;
            uint32_t destination;
            std::memcpy(&destination, header.destination, 4);
            if (!IsUnicastDestination(destination))
                return EACCES;
            request.destination = destination;
        } else {
            return EAFNOSUPPORT;
        }
        request.family = header.family;
        // This points into `bytes` and is not copied.
        request.echo = echo;
        request.echoLength = rest;
        return 0;
    }
    default:
        return EINVAL;
    }
}

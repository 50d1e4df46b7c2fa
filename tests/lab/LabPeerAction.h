#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One thing the scripted peer sends in answer to an echo request. Every action has a delay
// counted from the arrival of the request (not from the previous action), so a list reads as
// a time line; actions with the same delay go out in list order. An empty list is silence.
//
// Sequence numbers given here are read and written low byte first, the order this program
// puts them in its echo requests.
//
// The same actions answer echo requests to IPv6 peers with ICMPv6 (see LabPeer.h for how
// each maps); `from` and `gateway` must then be IPv6 addresses.
struct LabPeerAction {
    enum class Kind {
        EchoReply,      // type 0 mirroring the request (identifier, sequence, data)
        OtherSequence,  // type 0 mirroring the request, but with another sequence number
        Error,          // type 3 or 11 (or any type with the error layout) quoting the request
        Redirect,       // type 5 quoting the request, gateway in the second word
        Truncated,      // an echo reply cut so that the whole datagram is `totalBytes` long
        UnrelatedEcho,  // type 0 with another identifier and another sequence number
        TimestampReply, // type 14 with another identifier and sequence
        Custom,         // the ICMP message `icmp` as given (checksum filled in unless told)
    };

    Kind kind = Kind::EchoReply;
    int delayMs = 0;
    uint8_t ttl = 64;                 // TTL of the datagram the peer sends
    std::string from;                 // source address; empty: the request's destination
    uint8_t type = 0;                 // Error: ICMP type
    uint8_t code = 0;                 // Error, Redirect: ICMP code
    int quoteBytes = -1;              // Error, Redirect: bytes of the request quoted; -1: all of it
    std::optional<uint16_t> sequence; // OtherSequence: value; empty: request's sequence - 1
    int totalBytes = 0;               // Truncated: length of the whole datagram, IP header included
    std::string gateway;              // Redirect: the gateway address
    uint32_t mtu = 0;                 // Icmp6Error: the second word (MTU of "packet too big")
    std::vector<uint8_t> icmp;        // Custom: the ICMP message
    bool fillChecksum = true;         // Custom: compute the ICMP checksum
    bool icmp6 = false;               // Error: type and code are ICMPv6 values, used as given

    // The actions tests use; each returns a value that can still be adjusted (e.g. `.ttl`).
    static LabPeerAction Echo(int delayMs = 0, uint8_t ttl = 64);
    // Same as Echo; the name says that delayMs is meant to exceed the client's timeout.
    static LabPeerAction LateEcho(int delayMs, uint8_t ttl = 64);
    static LabPeerAction OtherSequence(int delayMs = 0, std::optional<uint16_t> sequence = {});
    static LabPeerAction Unreachable(uint8_t code, const std::string& from, int delayMs = 0,
                                     int quoteBytes = -1);
    static LabPeerAction TimeExceeded(const std::string& from, uint8_t code = 0, int delayMs = 0,
                                      int quoteBytes = -1);
    static LabPeerAction Redirect(const std::string& from, const std::string& gateway,
                                  uint8_t code = 1, int delayMs = 0);
    static LabPeerAction Truncated(int totalBytes, int delayMs = 0);
    static LabPeerAction UnrelatedEcho(int delayMs = 0);
    static LabPeerAction TimestampReply(int delayMs = 0);
    // An ICMPv6 error of any type and code (e.g. 1 with code 5, or 2 "packet too big" with the
    // MTU in `mtu`), quoting the request; for IPv6 peers only.
    static LabPeerAction Icmp6Error(uint8_t type, uint8_t code, const std::string& from,
                                    int delayMs = 0, int quoteBytes = -1, uint32_t mtu = 0);
    static LabPeerAction Custom(std::vector<uint8_t> icmp, const std::string& from = {},
                                int delayMs = 0, bool fillChecksum = true);
};

using LabPeerScript = std::vector<LabPeerAction>;

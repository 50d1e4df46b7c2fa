#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct IpAddress;

// The DNS zones the AS lookups ask: IPv4 origins, IPv6 origins and AS names.
struct AsnZones {
    std::string origin = "origin.asn.cymru.com";
    std::string origin6 = "origin6.asn.cymru.com";
    std::string names = "asn.cymru.com";

    friend bool operator==(const AsnZones&, const AsnZones&) = default;
};

// "ORIGIN,ORIGIN6,NAMES" (host names, no blanks); false and `zones` untouched otherwise.
bool ParseAsnZones(std::string_view text, AsnZones& zones);

// What is known of an address's network. Empty when the lookup found nothing, failed or was
// not made.
struct AsnInfo {
    std::optional<uint32_t> number; // the first AS announcing the prefix
    std::vector<uint32_t> numbers;  // every AS the answer named, in its order
    std::string prefix;             // "203.0.113.0/24"
    std::string name;               // "LAB-NET Example Lab Network, ZZ"

    bool Empty() const { return !number; }
    // "AS64500 LAB-NET": the number and the name's first word (its handle); "AS64500" without
    // a name; empty when empty.
    std::string Label() const;
    friend bool operator==(const AsnInfo&, const AsnInfo&) = default;
};

// An origin record: "64500 64501 | 203.0.113.0/24 | ZZ | lab | 2020-01-01". Nothing for a
// text that does not read as one.
struct AsnOrigin {
    std::vector<uint32_t> numbers;
    std::string prefix;
};
std::optional<AsnOrigin> ParseOriginTxt(std::string_view text);

// An AS-name record for AS `number`: "64500 | ZZ | lab | 2020-01-01 | LAB-NET Example Lab
// Network, ZZ" gives its last field, control characters dropped, blanks trimmed, cut to
// kMaxAsNameBytes; empty for a record about another AS or one that does not read.
std::string ParseAsNameTxt(std::string_view text, uint32_t number);

inline constexpr size_t kMaxAsnTxtBytes = 1024; // longer records are not read at all
inline constexpr size_t kMaxAsNameBytes = 96;
inline constexpr size_t kMaxAsnNumbers = 16;

// Loopback, link-local, RFC 1918, shared (100.64/10), ULA, unspecified and multicast
// addresses belong to no announced network: they are never asked about. Documentation
// addresses are asked (the lab's networks are).
bool SkipsAsnLookup(const IpAddress& address);

// "d.c.b.a.ORIGIN" or the 32 reversed nibbles and ".ORIGIN6".
std::string OriginQueryName(const IpAddress& address, const AsnZones& zones);
// "AS64500.NAMES".
std::string AsNameQueryName(uint32_t number, const AsnZones& zones);

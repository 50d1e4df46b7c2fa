#pragma once

#include <cstdint>
#include <string>

#include "IpAddress.h"

// The IPv4 spellings a literal may have.
enum class IPv4Spelling {
    DecimalQuad,  // four decimal numbers up to 255 joined by "." (leading zeros decimal)
    NumericForms, // inet_aton's forms instead: one to four parts, decimal, octal (a leading
                  // zero) or hexadecimal; what the resolver reads before looking anything up
    InetAddr,     // those followed by a blank and anything too (what inet_addr reads)
};

struct LiteralRules {
    IPv4Spelling ipv4 = IPv4Spelling::DecimalQuad;
    bool localhost = false; // "LOCALHOST" in any case stands for 127.0.0.1
};

// The one reader of address literals. IPv4 as the rules spell it; IPv6 text with or without
// brackets and with an optional zone ("fe80::1%eth0", "[fe80::1%2]"; a zone only for a
// link-local or multicast address, naming an interface). An IPv4-mapped IPv6 address
// (::ffff:198.51.100.5) stands for its IPv4 address: ICMPv6 cannot reach it. False for
// anything else, names and texts holding a NUL included.
bool ReadIpLiteral(const std::string& text, IpAddress& address, LiteralRules rules = {});

// ReadIpLiteral with the strict dotted quad.
bool ParseIpLiteral(const std::string& text, IpAddress& address);

// True when the text is IPv6 literal (as ParseIpLiteral reads it, mapped IPv4 included).
bool LooksLikeIPv6Literal(const std::string& text);

// The strict reader of dotted quads: four decimal fields 0..255 joined by "."; fills the
// address in network order. Nothing else is accepted (no short or octal forms), unlike
// inet_addr and the resolver's numeric reading (ReadIpLiteral's other spellings).
bool ParseDecimalQuad(const std::string& text, uint32_t& addressNetworkOrder);

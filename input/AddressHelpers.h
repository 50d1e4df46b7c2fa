#pragma once

#include <string>

#include "IpAddress.h"

// Address helpers of the Ping command, range scan, trace route and WHOIS command.
// Texts are byte strings. The resolver helpers report every failure as the empty text
// and never throw; the other helpers are pure.

// True when every character is "0" to "9"; the empty text gives true.
bool IsAllDigits(const std::string& S);

// True for a text that looks like a dotted quad: digits and dots only, at least three
// dots, the first four fields non-empty, the first and fourth field in 1..254 (leading
// zeros allowed, fields after the fourth ignored). Never fails, whatever S holds.
bool IsDottedQuad(const std::string& S);

// True when S is not empty and inet_addr accepts it (every inet_addr form: one to four
// parts, decimal, octal, hexadecimal). 255.255.255.255 is INADDR_NONE and gives false.
bool IsInetAddress(const std::string& S);

// The first IPv4 address of S (a host name or an address; an IPv4-mapped IPv6 address stands
// for its IPv4 address) as a dotted quad; empty when S does not resolve. Names of any length
// are resolved whole.
std::string ResolveToDottedQuad(const std::string& S);

// The address S stands for as the lines show it: IPv6 literals as they are (zone kept, brackets
// gone), otherwise the IPv4 reading (dotted quads, the resolver's other numeric forms, then the
// name's first IPv4 address), and with PreferIPv4 the first IPv6 address of a name
// that has no IPv4 one. IPv6Only never gives a dotted quad, IPv4Only never IPv6. Empty when S
// does not resolve.
std::string ResolveToAddressText(const std::string& S, AddressFamilyChoice choice);

// True when both texts are addresses (of the lines' forms) naming the same host address, a
// zone aside: a reply names its sender without the zone the target was typed with.
bool SameHostAddress(const std::string& a, const std::string& b);

// The reverse name of an IPv6 address text, or of the address inet_addr makes of S; empty when it
// has none or when the name equals S exactly (case-sensitive).
std::string ReverseLookup(const std::string& S);
// The same for an address already read, `shown` as the lines name it; an unset address:
// ReverseLookup(shown).
std::string ReverseLookup(const std::string& shown, const IpAddress& address);

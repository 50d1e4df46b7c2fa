#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Name resolution shared by the engine and the address helpers: IPv4 only. A lookup waits
// for the resolver on the calling thread, which is never the window's.

// First IPv4 address of the forward lookup of name, in network byte order. Returns 0 on
// success, else a socket error number (WSAHOST_NOT_FOUND for a name that does not exist).
int ResolveIPv4(const std::string& name, uint32_t& addressNetworkOrder);

// Host name of the reverse lookup of an IPv4 address (network byte order); empty when the
// address has no name.
std::string ReverseResolveIPv4(uint32_t addressNetworkOrder);

// The strict reader of dotted quads: four decimal fields 0..255 joined by "."; fills the
// address in network order. Nothing else is accepted (no short or octal forms), unlike
// inet_addr and the resolver's numeric reading, which the address helpers and ResolveIPv4 use.
bool ParseDecimalQuad(const std::string& text, uint32_t& addressNetworkOrder);

// Four decimal numbers joined by "." (no leading zeros) for an address in network order.
std::string DottedQuad(uint32_t addressNetworkOrder);

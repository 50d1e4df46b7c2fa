#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Name resolution shared by the engine and the address helpers: IPv4 only. A lookup waits
// for the resolver on the calling thread, which is never the window's.

// First IPv4 address of the forward lookup of name, in network byte order. Returns 0 on
// success, else a socket error number (WSAHOST_NOT_FOUND for a name that does not exist).
int ResolveIPv4(const std::string& name, uint32_t& addressNetworkOrder);

// Four decimal numbers joined by "." (no leading zeros) for an address in network order.
std::string DottedQuad(uint32_t addressNetworkOrder);

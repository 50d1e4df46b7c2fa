#pragma once

#include <string>

#include "IpAddress.h"

// Name lookups of either family, through the cooperative wait like every lookup.

// The address a host text stands for: a literal as it is (IPv6 text, a dotted quad and the
// resolver's other numeric IPv4 forms); otherwise one lookup of the name for the families the
// choice allows, whose first IPv4 address is taken, else its first IPv6 one.
// 0 on success, else a socket error number (WSAHOST_NOT_FOUND for no such name or family).
int ResolveHostAddress(const std::string& host, AddressFamilyChoice choice, IpAddress& address);

// Host name of the reverse lookup of an address; empty when it has none.
std::string ReverseResolveAddress(const IpAddress& address);

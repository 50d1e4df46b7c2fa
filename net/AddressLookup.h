#pragma once

#include <string>

#include "IpAddress.h"

// Name lookups of either family, through the cooperative wait like every lookup.

// The address a host text stands for: an IPv6 literal as it is; otherwise the IPv4 reading
// (dotted quads and the resolver's other numeric forms, then the name's first IPv4 address);
// with PreferIPv4 a name that has no IPv4 address at all falls back to its first IPv6 one.
// 0 on success, else a socket error number (WSAHOST_NOT_FOUND for no such name or family).
int ResolveHostAddress(const std::string& host, AddressFamilyChoice choice, IpAddress& address);

// Host name of the reverse lookup of an address; empty when it has none.
std::string ReverseResolveAddress(const IpAddress& address);

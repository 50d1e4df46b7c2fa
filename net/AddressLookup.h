#pragma once

#include <string>

#include "IpAddress.h"

// Name lookups of either family, through the plain readable wait like every lookup.

// One lookup of a name (a literal is read before it comes here) for the families the choice
// allows, whose first IPv4 address is taken, else its first IPv6 one. 0 on success, else a
// socket error number (WSAHOST_NOT_FOUND for no such name or family).
int LookUpHostName(const std::string& name, AddressFamilyChoice choice, IpAddress& address);

// Host name of the reverse lookup of an address; empty when it has none.
std::string ReverseResolveAddress(const IpAddress& address);

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IpAddress.h"

// Every TCP address of name (IPv4 and IPv6) with port, in the resolver's order (its
// destination address selection) and without repeats. A numeric address is read on the spot;
// a name is looked up on the calling thread. Returns 0, else a socket error
// number (WSAHOST_NOT_FOUND for a name without addresses).
int ResolveStreamAddresses(const std::string& name, uint16_t port,
                           std::vector<IpAddress>& addresses);

// The order in which to try the addresses: the families take turns, starting with the family
// of the first address, each family's addresses keeping their order (one address of the first
// family, then one of the other, and so on; the rest of the longer list at the end).
std::vector<IpAddress> InterleaveFamilies(const std::vector<IpAddress>& addresses);

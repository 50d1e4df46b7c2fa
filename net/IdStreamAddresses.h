#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

// One address of a stream server, IPv4 or IPv6, with its port, ready for connect().
struct TIdSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // The address without its port: a dotted quad, or the IPv6 text form.
    std::string Text() const;
    bool operator==(const TIdSocketAddress& other) const;
};

// Every TCP address of name (IPv4 and IPv6) with port, in the resolver's order (its
// destination address selection) and without repeats. A numeric address is read on the spot;
// a name is looked up cooperatively (RunLookupCooperatively). Returns 0, else a socket error
// number (WSAHOST_NOT_FOUND for a name without addresses).
int ResolveStreamAddresses(const std::string& name, uint16_t port,
                           std::vector<TIdSocketAddress>& addresses);

// The order in which to try the addresses: the families take turns, starting with the family
// of the first address, each family's addresses keeping their order (one address of the first
// family, then one of the other, and so on; the rest of the longer list at the end).
std::vector<TIdSocketAddress> InterleaveFamilies(const std::vector<TIdSocketAddress>& addresses);

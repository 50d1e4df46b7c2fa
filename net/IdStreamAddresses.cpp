/*
 * Resolves a name to TCP addresses of either family for a given port, reading it as a numeric
 * address before asking the resolver, and reorders the result so the two families alternate. Each
 * lookup appends only addresses not already present, and every result carries the requested port.
 * A failure of either kind is reported as a socket error number, with the caller's vector left
 * empty.
 */
#include "IdStreamAddresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "IdSocketErrors.h"
#include "IdStack.h"

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// getaddrinfo for TCP over either family; the addresses are appended. Returns a socket error.
int LookUp(const std::string& name, uint16_t port, int flags, std::vector<IpAddress>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICSERV: the port is passed as digits, so no service lookup happens.
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &raw);
    if (rc != 0)
        return SocketErrorFromGai(rc); // errno read on the thread that failed
    // Owns the list so it is freed when the function returns.
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || !ai->ai_addr)
            continue;
        const IpAddress address =
            IpAddress::FromSocketAddress(ai->ai_addr, socklen_t(ai->ai_addrlen)).WithPort(port);
        // A name listed twice (both hosts lines, say) is tried once.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    // Entries of neither family, or an empty answer, give WSAHOST_NOT_FOUND.
    return addresses.empty() ? WSAHOST_NOT_FOUND : 0;
}

} // namespace

int ResolveStreamAddresses(const std::string& name, uint16_t port,
                           std::vector<IpAddress>& addresses) {
    addresses.clear();
    // A numeric address needs no resolver and no thread.
    if (LookUp(name, port, AI_NUMERICHOST, addresses) == 0)
        return 0;
    addresses.clear();
    int error = 0;
    // The caller's vector is filled only on success; on failure it stays empty.
    std::vector<IpAddress> found;
    error = LookUp(name, port, 0, found);
    if (error == 0)
        addresses = std::move(found);
    return error;
}

std::vector<IpAddress> InterleaveFamilies(const std::vector<IpAddress>& addresses) {
    if (addresses.empty())
        return {};
    const int first = addresses.front().Family();
    std::vector<IpAddress> firsts, others, ordered;
    for (const auto& address : addresses)
        (address.Family() == first ? firsts : others).push_back(address);
    // Alternates the families, starting with the first address's family: v4a, v4b, v6a, v4c gives
    // v4a, v6a, v4b, v4c, with the longer group's rest last in its own order.
    for (size_t i = 0; i < std::max(firsts.size(), others.size()); ++i) {
        if (i < firsts.size())
            ordered.push_back(firsts[i]);
        if (i < others.size())
            ordered.push_back(others[i]);
    }
    return ordered;
}

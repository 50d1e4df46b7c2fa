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
int LookUp(const std::string& name, uint16_t port, int flags,
           std::vector<TIdSocketAddress>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &raw);
    if (rc != 0)
        return SocketErrorFromGai(rc); // errno read on the thread that failed
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || !ai->ai_addr ||
            ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TIdSocketAddress address;
        std::memcpy(&address.storage, ai->ai_addr, ai->ai_addrlen);
        address.length = ai->ai_addrlen;
        // A name listed twice (both hosts lines, say) is tried once.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    return addresses.empty() ? WSAHOST_NOT_FOUND : 0;
}

} // namespace

std::string TIdSocketAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = "";
    if (Family() == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, text,
                    sizeof text);
    else if (Family() == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, text,
                    sizeof text);
    return text;
}

bool TIdSocketAddress::operator==(const TIdSocketAddress& other) const {
    return length == other.length && std::memcmp(&storage, &other.storage, length) == 0;
}

int ResolveStreamAddresses(const std::string& name, uint16_t port,
                           std::vector<TIdSocketAddress>& addresses) {
    addresses.clear();
    // A numeric address needs no resolver and no thread.
    if (LookUp(name, port, AI_NUMERICHOST, addresses) == 0)
        return 0;
    addresses.clear();
    int error = 0;
    std::vector<TIdSocketAddress> found;
    RunLookupCooperatively([&] { error = LookUp(name, port, 0, found); });
    if (error == 0)
        addresses = std::move(found);
    return error;
}

std::vector<TIdSocketAddress> InterleaveFamilies(const std::vector<TIdSocketAddress>& addresses) {
    if (addresses.empty())
        return {};
    const int first = addresses.front().Family();
    std::vector<TIdSocketAddress> firsts, others, ordered;
    for (const auto& address : addresses)
        (address.Family() == first ? firsts : others).push_back(address);
    for (size_t i = 0; i < std::max(firsts.size(), others.size()); ++i) {
        if (i < firsts.size())
            ordered.push_back(firsts[i]);
        if (i < others.size())
            ordered.push_back(others[i]);
    }
    return ordered;
}

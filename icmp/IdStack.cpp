/*
 * Wraps getaddrinfo and getnameinfo for IPv4, reporting failures as Windows Sockets style error
 * numbers, and prints an address kept in network byte order as a dotted quad.
 */
#include "IdStack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "IdSocketErrors.h"

namespace {
// A missing name is host not found, EAI_SYSTEM defers to errno, and any unlisted code becomes
// WSANO_DATA.
int SocketErrorFromGai(int rc) {
    switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
    case EAI_SYSTEM:
        return SocketErrorFromErrno(errno);
    default:
        return WSANO_DATA;
    }
}
} // namespace

int ResolveIPv4(const std::string& name, uint32_t& addressNetworkOrder) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0) return SocketErrorFromGai(rc);
    // The first IPv4 entry with an address wins; with none the result stays host not found.
    int error = WSAHOST_NOT_FOUND;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            addressNetworkOrder = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            error = 0;
            break;
        }
    }
    freeaddrinfo(result);
    return error;
}

std::string ReverseResolveIPv4(uint32_t addressNetworkOrder) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addressNetworkOrder;
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes a missing name fail, giving an empty string instead of the numeric form.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return {};
    return name;
}

std::string DottedQuad(uint32_t addressNetworkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&addressNetworkOrder);
    std::string s;
    s.reserve(15);
    for (int i = 0; i < 4; ++i) {
        if (i) s += '.';
        s += std::to_string(b[i]);
    }
    return s;
}

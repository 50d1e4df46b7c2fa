#include "IdStack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "IdSocketErrors.h"

namespace {

// First IPv4 address of getaddrinfo, or the socket error number; flags as given.
int LookUpIPv4(const std::string& name, int flags, uint32_t& addressNetworkOrder) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address
    hints.ai_flags = flags;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0)
        return SocketErrorFromGai(rc); // errno read on the thread that failed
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
} // namespace

int ResolveIPv4(const std::string& name, uint32_t& addressNetworkOrder) {
    // A numeric address needs no resolver and no thread; the full call below would read it
    // the same way before looking anything up.
    if (LookUpIPv4(name, AI_NUMERICHOST, addressNetworkOrder) == 0)
        return 0;
    int error = 0;
    uint32_t address = 0;
    error = LookUpIPv4(name, 0, address);
    if (error == 0)
        addressNetworkOrder = address;
    return error;
}

std::string DottedQuad(uint32_t addressNetworkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&addressNetworkOrder);
    std::string s;
    s.reserve(15);
    for (int i = 0; i < 4; ++i) {
        if (i)
            s += '.';
        s += std::to_string(b[i]);
    }
    return s;
}

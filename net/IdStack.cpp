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

std::string ReverseResolveIPv4(uint32_t addressNetworkOrder) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addressNetworkOrder;
    char name[NI_MAXHOST];
    int rc = 0;
    rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0,
                     NI_NAMEREQD);
    if (rc != 0)
        return {};
    return name;
}

bool ParseDecimalQuad(const std::string& host, uint32_t& addressNetworkOrder) {
    uint8_t bytes[4];
    size_t pos = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (pos >= host.size() || host[pos] != '.')
                return false;
            ++pos;
        }
        const size_t start = pos;
        unsigned value = 0;
        while (pos < host.size() && std::isdigit(static_cast<unsigned char>(host[pos]))) {
            value = value * 10 + unsigned(host[pos] - '0');
            if (value > 255)
                return false;
            ++pos;
        }
        if (pos == start)
            return false;
        bytes[field] = static_cast<uint8_t>(value);
    }
    if (pos != host.size())
        return false;
    static_assert(sizeof bytes == sizeof addressNetworkOrder);
    __builtin_memcpy(&addressNetworkOrder, bytes, sizeof bytes);
    return true;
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

#include "AddressLookup.h"

#include <netdb.h>

#include "IdSocketErrors.h"
#include "IdStack.h"

namespace {

int FamilyAsked(AddressFamilyChoice choice) {
    switch (choice) {
    case AddressFamilyChoice::IPv4Only:
        return AF_INET;
    case AddressFamilyChoice::IPv6Only:
        return AF_INET6;
    case AddressFamilyChoice::PreferIPv4:
        break;
    }
    return AF_UNSPEC;
}

} // namespace

// One resolver call for every family the choice allows: the first IPv4 address of the
// answer, else its first IPv6 one. Asking for both at once matters: a name server that does
// not answer makes an IPv4-only question fail as "try again" even where the hosts file has
// the name's IPv6 address, and a second question would wait for the server again.
int LookUpHostName(const std::string& name, AddressFamilyChoice choice, IpAddress& address) {
    int error = WSAHOST_NOT_FOUND;
    addrinfo hints{};
    hints.ai_family = FamilyAsked(choice);
    hints.ai_socktype = SOCK_DGRAM; // one entry per address
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0) {
        return SocketErrorFromGai(rc); // errno read on the thread that failed
    }
    IpAddress firstV6;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        const IpAddress found = IpAddress::FromSocketAddress(ai->ai_addr, ai->ai_addrlen);
        if (found.Family() == AF_INET) {
            address = found;
            error = 0;
            break;
        }
        if (found.IsIPv6() && !firstV6.IsSet())
            firstV6 = found;
    }
    if (error != 0 && firstV6.IsSet() && choice != AddressFamilyChoice::IPv4Only) {
        address = firstV6;
        error = 0;
    }
    ::freeaddrinfo(result);
    return error;
}

std::string ReverseResolveAddress(const IpAddress& address) {
    if (!address.IsSet())
        return {};
    char name[NI_MAXHOST];
    int rc = 0;
    rc = ::getnameinfo(address.Address(), address.Length(), name, sizeof name, nullptr, 0,
                       NI_NAMEREQD);
    return rc == 0 ? std::string(name) : std::string();
}

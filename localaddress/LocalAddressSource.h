#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

// Where the watcher reads the machine's own address from: IPv4, or a global IPv6 one. The system
// source asks the resolver and the kernel; tests give their own answers.
class LocalAddressSource {
public:
    virtual ~LocalAddressSource() = default;

    // The machine's host name; nothing when it cannot be read.
    virtual std::optional<std::string> HostName() const = 0;
    // First IPv4 address of the forward lookup of name (network byte order); nothing when
    // the name does not resolve.
    virtual std::optional<uint32_t> LookUp(const std::string& name) const = 0;
    // IPv4 address of the interface that carries the default route (network byte order).
    virtual std::optional<uint32_t> DefaultRouteAddress() const = 0;
    // First IPv4 address of an interface that is up and is not the loopback interface.
    virtual std::optional<uint32_t> FirstInterfaceAddress() const = 0;
    // The machine's global IPv6 address in its text form (ChooseGlobalIPv6's rule).
    virtual std::optional<std::string> GlobalIPv6Address() const = 0;
};

// The global IPv6 address to show, from the kernel's list of interface addresses (the text of
// /proc/net/if_inet6: address, interface index, prefix length, scope, flags, interface name),
// counting only interfaces named in upInterfaces (up, not loopback). An address counts when
// its scope is global and it is usable (not tentative, duplicate address detection not
// failed); a unique local one (fc00::/7) only when there is no other. Among them a preferred
// address comes before a deprecated one, a stable one before a temporary (privacy) one, then
// the kernel's order decides.
std::optional<std::string> ChooseGlobalIPv6(const std::string& ifInet6,
                                            const std::set<std::string>& upInterfaces);

// The running system: gethostname, getaddrinfo, /proc/net/route, /proc/net/if_inet6 and
// getifaddrs.
std::shared_ptr<const LocalAddressSource> SystemLocalAddressSource();

// True for an address in 127.0.0.0/8 (network byte order).
bool IsLoopbackAddress(uint32_t addressNetworkOrder);

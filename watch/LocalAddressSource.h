#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Where the watcher reads the machine's own IPv4 address from. The system source asks the
// resolver and the kernel; tests give their own answers.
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
};

// The running system: gethostname, getaddrinfo, /proc/net/route and getifaddrs.
std::shared_ptr<const LocalAddressSource> SystemLocalAddressSource();

// True for an address in 127.0.0.0/8 (network byte order).
bool IsLoopbackAddress(uint32_t addressNetworkOrder);

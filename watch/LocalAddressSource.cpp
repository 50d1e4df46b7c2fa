/*
 * Implements the system address source over gethostname, the resolver, the kernel's IPv4 routing
 * table and getifaddrs. Each interface query takes a fresh getifaddrs list whose deleter frees it
 * on every return, and the default-route query matches the route's interface name against that
 * list. One SystemSource is shared by every caller.
 */
#include "LocalAddressSource.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "IdStack.h"

namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

IfAddrsList InterfaceAddresses() {
    ifaddrs* list = nullptr;
    // A failed call gives an empty list, which the loops treat as no interface.
    if (getifaddrs(&list) != 0)
        return nullptr;
    return IfAddrsList(list);
}

bool UsableIPv4(const ifaddrs* entry) {
    return entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET &&
           (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
}

uint32_t AddressOf(const ifaddrs* entry) {
    // Kept in network byte order as stored in sin_addr, which IsLoopbackAddress expects.
    return reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
}

// Name of the interface of the default route with the lowest metric, from the kernel's
// routing table of this network namespace.
std::optional<std::string> DefaultRouteInterface() {
    std::ifstream table("/proc/net/route");
    if (!table)
        return std::nullopt;
    std::string line;
    std::getline(table, line); // column titles
    constexpr unsigned kRouteUp = 0x1;
    std::optional<std::string> best;
    long best_metric = std::numeric_limits<long>::max();
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
        // Lines with fewer than eight fields are skipped rather than ending the scan.
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >>
              mask))
            continue;
        // The table prints addresses in hex, so a default route has zero destination and mask.
        if (destination != "00000000" || mask != "00000000")
            continue;
        if (!(std::strtoul(flags.c_str(), nullptr, 16) & kRouteUp))
            continue;
        // Strict less-than keeps the first of equal metrics; an unparsable metric reads as 0.
        const long m = std::strtol(metric.c_str(), nullptr, 10);
        if (m < best_metric) {
            best_metric = m;
            best = iface;
        }
    }
    return best;
}

class SystemSource final : public LocalAddressSource {
public:
    std::optional<std::string> HostName() const override {
        char name[250];
        if (gethostname(name, sizeof name) != 0)
            return std::nullopt;
        // gethostname may leave a truncated name unterminated, so the last byte is forced to nul.
        name[sizeof name - 1] = '\0';
        return std::string(name);
    }

    std::optional<uint32_t> LookUp(const std::string& name) const override {
        uint32_t address = 0;
        if (ResolveIPv4(name, address) != 0)
            return std::nullopt;
        return address;
    }

    std::optional<uint32_t> DefaultRouteAddress() const override {
        const auto iface = DefaultRouteInterface();
        if (!iface)
            return std::nullopt;
        const auto list = InterfaceAddresses();
        // A route interface without a usable address, for instance one that is down, gives nothing
        // rather than another interface's address.
        for (const ifaddrs* e = list.get(); e; e = e->ifa_next)
            if (UsableIPv4(e) && *iface == e->ifa_name)
                return AddressOf(e);
        return std::nullopt;
    }

    std::optional<uint32_t> FirstInterfaceAddress() const override {
        const auto list = InterfaceAddresses();
        for (const ifaddrs* e = list.get(); e; e = e->ifa_next)
            if (UsableIPv4(e))
                return AddressOf(e);
        return std::nullopt;
    }
};

} // namespace

std::shared_ptr<const LocalAddressSource> SystemLocalAddressSource() {
    static const auto source = std::make_shared<const SystemSource>();
    return source;
}

bool IsLoopbackAddress(uint32_t addressNetworkOrder) {
    return (ntohl(addressNetworkOrder) >> 24) == 127;
}

/*
 * Gives the watcher its answers from the running Linux system. The host name comes from
 * gethostname and the forward lookup from ResolveIPv4. IPv4 addresses come from getifaddrs, kept
 * only for up, non-loopback interfaces. The default route's interface comes from /proc/net/route,
 * and a ranked global IPv6 address from /proc/net/if_inet6. Each query reads the system afresh,
 * and one SystemSource instance serves every caller.
 */
#include "LocalAddressSource.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <tuple>

#include "IdStack.h"

namespace {

// Lets a unique_ptr own the getifaddrs list, so each return from a scan frees it.
struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

IfAddrsList InterfaceAddresses() {
    ifaddrs* list = nullptr;
    // On failure the pointer is empty, and the scans then see an empty list and find nothing.
    if (getifaddrs(&list) != 0)
        return nullptr;
    return IfAddrsList(list);
}

// An entry may have no address, so ifa_addr is tested before its family is read.
bool UsableIPv4(const ifaddrs* entry) {
    return entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET &&
           (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
}

uint32_t AddressOf(const ifaddrs* entry) {
    // The cast holds only after UsableIPv4 has confirmed AF_INET; s_addr stays in network byte
    // order, as the source's interface returns it.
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
        if (!(fields >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >>
              mask))
            continue;
        if (destination != "00000000" || mask != "00000000")
            continue;
        // Flags are hexadecimal; a default route not marked up is skipped.
        if (!(std::strtoul(flags.c_str(), nullptr, 16) & kRouteUp))
            continue;
        const long m = std::strtol(metric.c_str(), nullptr, 10);
        // Strict less-than keeps the first of equal metrics: metrics 600 then 100 pick the second
        // route, and 100 then 100 pick the first.
        if (m < best_metric) {
            best_metric = m;
            best = iface;
        }
    }
    return best;
}

// Flag and scope values of /proc/net/if_inet6 (the kernel's IFA_F_* and IPV6_ADDR_* values).
constexpr unsigned kScopeGlobal = 0x00;
constexpr unsigned kFlagTemporary = 0x01;
constexpr unsigned kFlagDadFailed = 0x08;
constexpr unsigned kFlagDeprecated = 0x20;
constexpr unsigned kFlagTentative = 0x40;

// 32 hexadecimal digits as the 16 bytes of an address.
bool ReadHexAddress(const std::string& hex, in6_addr& address) {
    // Each pair of hex digits is one byte in order, so exactly 32 characters make the 16 bytes.
    if (hex.size() != 32)
        return false;
    for (size_t i = 0; i < 16; ++i) {
        char* end = nullptr;
        const std::string pair = hex.substr(2 * i, 2);
        const unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
        // Both characters must be consumed, so a pair such as "0g" fails the whole address.
        if (end != pair.c_str() + 2)
            return false;
        address.s6_addr[i] = static_cast<uint8_t>(byte);
    }
    return true;
}

class SystemSource final : public LocalAddressSource {
public:
    std::optional<std::string> HostName() const override {
        // A name cut short may lack its terminator, so the last byte is forced to one.
        char name[250];
        if (gethostname(name, sizeof name) != 0)
            return std::nullopt;
        name[sizeof name - 1] = '\0';
        return std::string(name);
    }

    std::optional<uint32_t> LookUp(const std::string& name) const override {
        uint32_t address = 0;
        // Any nonzero result from ResolveIPv4 counts as no answer.
        if (ResolveIPv4(name, address) != 0)
            return std::nullopt;
        return address;
    }

    std::optional<uint32_t> DefaultRouteAddress() const override {
        // The route's interface name is matched against getifaddrs entries; an interface with
        // several IPv4 addresses gives the first one listed.
        const auto iface = DefaultRouteInterface();
        if (!iface)
            return std::nullopt;
        const auto list = InterfaceAddresses();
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

    std::optional<std::string> GlobalIPv6Address() const override {
        std::ifstream file("/proc/net/if_inet6");
        if (!file)
            return std::nullopt;
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        // Interface names that are up and not loopback go to ChooseGlobalIPv6, which drops
        // addresses on any other interface.
        std::set<std::string> up;
        const auto list = InterfaceAddresses();
        for (const ifaddrs* e = list.get(); e; e = e->ifa_next)
            if ((e->ifa_flags & IFF_UP) && !(e->ifa_flags & IFF_LOOPBACK))
                up.insert(e->ifa_name);
        return ChooseGlobalIPv6(text, up);
    }
};

} // namespace

std::shared_ptr<const LocalAddressSource> SystemLocalAddressSource() {
    // The instance is built on the first call, and every later call returns that same one.
    static const auto source = std::make_shared<const SystemSource>();
    return source;
}

bool IsLoopbackAddress(uint32_t addressNetworkOrder) {
    return (ntohl(addressNetworkOrder) >> 24) == 127;
}

std::optional<std::string> ChooseGlobalIPv6(const std::string& ifInet6,
                                            const std::set<std::string>& upInterfaces) {
    std::istringstream lines(ifInet6);
    std::string line;
    std::optional<std::tuple<bool, bool, bool>> bestRank; // unique local, deprecated, temporary
    in6_addr best{};
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string hex, index, prefix, scope, flags, name;
        // Lines with fewer than six fields are skipped.
        if (!(fields >> hex >> index >> prefix >> scope >> flags >> name))
            continue;
        in6_addr address{};
        if (!ReadHexAddress(hex, address) || upInterfaces.count(name) == 0)
            continue;
        const unsigned scopeValue = unsigned(std::strtoul(scope.c_str(), nullptr, 16));
        const unsigned flagValue = unsigned(std::strtoul(flags.c_str(), nullptr, 16));
        // Scope 0 is global; an address still tentative, or one whose duplicate detection failed,
        // is not usable.
        if (scopeValue != kScopeGlobal || (flagValue & (kFlagTentative | kFlagDadFailed)))
            continue;
        // Tuples compare element by element with false before true. So any global address beats a
        // unique local one (fc or fd first byte), even when deprecated: (false, true, false) <
        // (true, false, false).
        const std::tuple<bool, bool, bool> rank{(address.s6_addr[0] & 0xfe) == 0xfc,
                                                (flagValue & kFlagDeprecated) != 0,
                                                (flagValue & kFlagTemporary) != 0};
        // Strict less-than keeps the earliest of equal ranks, which leaves the kernel's order to
        // decide.
        if (!bestRank || rank < *bestRank) {
            bestRank = rank;
            best = address;
        }
    }
    if (!bestRank)
        return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    // inet_ntop writes the compressed text form, such as "2001:db8::1".
    return std::string(::inet_ntop(AF_INET6, &best, text, sizeof text));
}

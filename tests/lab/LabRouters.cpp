#include "LabRouters.h"

#include "Lab.h"
#include "LabPacket.h"

#include <stdexcept>

namespace {

std::string LinkAddress(int link, int side) { // side 1: left, 2: right
    return "203.0.113." + std::to_string(4 * link + side);
}

std::string LinkSubnet(int link) {
    return "203.0.113." + std::to_string(4 * link) + "/30";
}

// Link k of the IPv6 side is 2001:db8:113:k::/64 (k in decimal digits); in canonical text,
// so that it compares equal to what packets report.
std::string LinkAddress6(int link, int side) {
    return lab::NormalizeAddress("2001:db8:113:" + std::to_string(link) +
                                 "::" + std::to_string(side));
}

std::string LinkSubnet6(int link) {
    return "2001:db8:113:" + std::to_string(link) + "::/64";
}

// Writes one sysctl inside a namespace.
std::string SysctlLine(const std::string& name, const std::string& value) {
    std::string path = name;
    for (auto& c : path)
        if (c == '.')
            c = '/';
    return "echo " + value + " > /proc/sys/" + path + "; ";
}

// IPv6 on, addresses usable at once (no duplicate address detection), no ICMPv6 rate limit.
std::string Ipv6Sysctls() {
    return SysctlLine("net.ipv6.conf.all.disable_ipv6", "0") +
           SysctlLine("net.ipv6.conf.default.disable_ipv6", "0") +
           SysctlLine("net.ipv6.conf.all.accept_dad", "0") +
           SysctlLine("net.ipv6.conf.default.accept_dad", "0") +
           SysctlLine("net.ipv6.icmp.ratelimit", "0");
}

} // namespace

LabRouters::LabRouters(LabRoutersConfig config) : config_(std::move(config)) {
    if (!lab::InLab())
        throw std::runtime_error(
            "lab: LabRouters refused outside the lab (SONDREL_IN_LAB is not 1)");
    const int n = config_.routers;
    if (n < 1 || n > 30)
        throw std::invalid_argument("lab: LabRouters needs 1 to 30 routers");
    try {
        for (int i = 1; i <= n; ++i) {
            const std::string ns = RouterNamespace(i);
            lab::Run("ip netns add " + ns);
            routersMade_ = i;
            lab::Run("ip -n " + ns + " link set lo up");
            lab::Run("ip netns exec " + ns + " sh -ec '" + SysctlLine("net.ipv4.ip_forward", "1") +
                     SysctlLine("net.ipv4.icmp_ratelimit", "0") +
                     SysctlLine("net.ipv4.icmp_msgs_per_sec", "1000000") +
                     SysctlLine("net.ipv4.icmp_msgs_burst", "1000000") +
                     SysctlLine("net.ipv4.conf.all.rp_filter", "0") +
                     SysctlLine("net.ipv4.conf.default.rp_filter", "0") + Ipv6Sysctls() +
                     SysctlLine("net.ipv6.conf.all.forwarding", "1") +
                     SysctlLine("net.ipv6.conf.default.forwarding", "1") + "'");
        }
        if (config_.end == LabEnd::Host) {
            lab::Run("ip netns add " + EndNamespace());
            endMade_ = true;
            lab::Run("ip -n " + EndNamespace() + " link set lo up");
            lab::Run("ip netns exec " + EndNamespace() + " sh -ec '" +
                     SysctlLine("net.ipv4.icmp_ratelimit", "0") +
                     SysctlLine("net.ipv4.icmp_msgs_per_sec", "1000000") +
                     SysctlLine("net.ipv4.icmp_msgs_burst", "1000000") + Ipv6Sysctls() + "'");
        }

        // Link 0: the lab namespace (interface labr1) and r1 (interface left).
        lab::Run("ip link add labr1 type veth peer name left netns r1");
        lab::Run("ip addr add " + LinkAddress(0, 1) + "/30 dev labr1 && ip link set labr1 up");
        lab::Run("ip route add 203.0.113.0/25 via " + LinkAddress(0, 2) + " dev labr1");
        lab::Run("ip -6 addr add " + LinkAddress6(0, 1) + "/64 dev labr1 nodad");
        lab::Run("ip -6 route add 2001:db8:113::/48 via " + LinkAddress6(0, 2) + " dev labr1");
        // Link k: rk (right) and r(k+1) or the end host (left).
        const int links = config_.end == LabEnd::Host ? n + 1 : n;
        for (int k = 1; k < links; ++k) {
            const std::string peer = k < n ? RouterNamespace(k + 1) : EndNamespace();
            lab::Run("ip -n " + RouterNamespace(k) +
                     " link add right type veth peer name left netns " + peer);
        }
        for (int node = 1; node < links + 1; ++node) {
            const std::string ns = NamespaceOf(node);
            lab::Run("ip -n " + ns + " addr add " + LinkAddress(node - 1, 2) +
                     "/30 dev left && ip -n " + ns + " link set left up");
            // Everything that is not further down the chain goes back towards the lab.
            lab::Run("ip -n " + ns + " route add default via " + LinkAddress(node - 1, 1));
            lab::Run("ip -n " + ns + " -6 addr add " + LinkAddress6(node - 1, 2) +
                     "/64 dev left nodad");
            lab::Run("ip -n " + ns + " -6 route add default via " + LinkAddress6(node - 1, 1));
            if (node > n)
                break; // the end host
            if (node < links) {
                lab::Run("ip -n " + ns + " addr add " + LinkAddress(node, 1) +
                         "/30 dev right && ip -n " + ns + " link set right up");
                lab::Run("ip -n " + ns + " -6 addr add " + LinkAddress6(node, 1) +
                         "/64 dev right nodad");
            }
            for (int k = node + 1; k <= n; ++k) {
                lab::Run("ip -n " + ns + " route add " + LinkSubnet(k) + " via " +
                         LinkAddress(node, 2));
                lab::Run("ip -n " + ns + " -6 route add " + LinkSubnet6(k) + " via " +
                         LinkAddress6(node, 2));
            }
            if (node == n && config_.end == LabEnd::Unreachable) {
                lab::Run("ip -n " + ns + " route add unreachable " + EndAddress() + "/32");
                lab::Run("ip -n " + ns + " -6 route add unreachable " + EndAddress6() + "/128");
            }
            if (node == n && config_.end == LabEnd::Silent) {
                lab::Run("ip -n " + ns + " route add blackhole " + EndAddress() + "/32");
                lab::Run("ip -n " + ns + " -6 route add blackhole " + EndAddress6() + "/128");
            }
        }
        for (int router : config_.ignoreEcho)
            SetIgnoreEcho(router, true);
        for (int router : config_.silent)
            SetSilent(router, true);
        if (config_.endIgnoresEcho)
            SetIgnoreEcho(n + 1, true);
    } catch (...) {
        Teardown();
        throw;
    }
}

LabRouters::~LabRouters() {
    Teardown();
}

void LabRouters::Teardown() noexcept {
    // Deleting the lab side of link 0 at once frees the interface name for the next chain;
    // the other links go with their namespaces.
    try {
        lab::Run("ip link del labr1 2>/dev/null || true");
        for (int i = 1; i <= routersMade_; ++i)
            lab::Run("ip netns del " + RouterNamespace(i) + " 2>/dev/null || true");
        if (endMade_)
            lab::Run("ip netns del " + EndNamespace() + " 2>/dev/null || true");
    } catch (...) {
        // Nothing useful to do: the namespaces end with the lab run anyway.
    }
    routersMade_ = 0;
    endMade_ = false;
}

std::string LabRouters::RouterAddress(int router) {
    return LinkAddress(router - 1, 2);
}

std::string LabRouters::RouterFarAddress(int router) {
    return LinkAddress(router, 1);
}

std::string LabRouters::EndAddress() const {
    return LinkAddress(config_.routers, 2);
}

std::string LabRouters::LabAddress6() {
    return LinkAddress6(0, 1);
}

std::string LabRouters::RouterAddress6(int router) {
    return LinkAddress6(router - 1, 2);
}

std::string LabRouters::RouterFarAddress6(int router) {
    return LinkAddress6(router, 1);
}

std::string LabRouters::EndAddress6() const {
    return LinkAddress6(config_.routers, 2);
}

std::string LabRouters::NamespaceOf(int node) const {
    if (node >= 1 && node <= config_.routers)
        return RouterNamespace(node);
    if (node == config_.routers + 1 && config_.end == LabEnd::Host)
        return EndNamespace();
    throw std::out_of_range("lab: no node " + std::to_string(node) + " in this chain");
}

void LabRouters::SetIgnoreEcho(int node, bool ignore) {
    Exec(node, SysctlLine("net.ipv4.icmp_echo_ignore_all", ignore ? "1" : "0") +
                   SysctlLine("net.ipv6.icmp.echo_ignore_all", ignore ? "1" : "0"));
}

void LabRouters::SetSilent(int router, bool silent) {
    if (router < 1 || router > config_.routers)
        throw std::out_of_range("lab: no router " + std::to_string(router));
    // ICMP errors (the rate-limited types: 3, 4, 11, 12) to a peer may go out once per
    // icmp_ratelimit; a limit of days silences them at once, while echo replies, which are
    // not rate-limited, still go out. ICMPv6 works alike (errors are in its ratemask; echo
    // replies are informational, never limited).
    Exec(router, SysctlLine("net.ipv4.icmp_ratelimit", silent ? "1000000000" : "0") +
                     SysctlLine("net.ipv6.icmp.ratelimit", silent ? "1000000000" : "0"));
}

void LabRouters::Exec(int node, const std::string& command) const {
    std::string quoted = "'";
    for (char c : command) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += "'";
    lab::Run("ip netns exec " + NamespaceOf(node) + " sh -ec " + quoted);
}

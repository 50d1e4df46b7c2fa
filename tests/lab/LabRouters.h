#pragma once

#include <set>
#include <string>

// What lies behind the last router.
enum class LabEnd {
    Host,        // an end host namespace at EndAddress() that answers echo requests
    Unreachable, // no end host; the last router reports EndAddress() as unreachable (type 3,
                 // code 1, host unreachable) and EndAddress6() with ICMPv6 type 1 code 0
    Silent,      // no end host; the last router drops packets for EndAddress() and
                 // EndAddress6() without a word
};

struct LabRoutersConfig {
    int routers = 1; // 1 to 30
    LabEnd end = LabEnd::Host;
    std::set<int> ignoreEcho;    // router numbers (1-based) that ignore echo requests
    std::set<int> silent;        // router numbers that send no ICMP errors (no time exceeded)
    bool endIgnoresEcho = false; // the end host ignores echo requests
};

// A chain of real Linux routers for use inside the lab only:
//
//   lab namespace -- r1 -- r2 -- ... -- rN -- end host
//
// Each node is a network namespace made with `ip netns add` (names "r1".."rN" and "end",
// private to the lab run); neighbours are joined by veth pairs. Routers forward and have ICMP
// rate limits off. Link k (0-based, from the lab side) is 203.0.113.4k/30: its left side is
// 203.0.113.(4k+1), its right side 203.0.113.(4k+2). So the lab namespace is 203.0.113.1,
// router i answers (and sends its time-exceeded reports) from RouterAddress(i) =
// 203.0.113.(4i-2), and the end host is EndAddress() = 203.0.113.(4N+2). The lab namespace
// routes 203.0.113.0/25 into r1; the routers send everything else (198.51.100.0/24,
// 203.0.113.254) back towards the lab namespace, so the chain works next to a LabPeer.
//
// The chain is dual stack: link k is also 2001:db8:113:k::/64 (k in decimal digits), left
// side ::1, right side ::2, so router i reports hop limits exceeded from RouterAddress6(i) =
// 2001:db8:113:(i-1)::2 and the end host is 2001:db8:113:N::2. The lab namespace routes
// 2001:db8:113::/48 into r1; the routers send everything else (2001:db8:100::/64,
// 2001:db8:ffff::/64) back. An unreachable end reports ICMPv6 type 1 code 0 (no route to
// destination: what the kernel sends for an "unreachable" route), not the IPv4 code 1.
//
// The destructor deletes the namespaces and their links.
class LabRouters {
public:
    explicit LabRouters(int routers = 1) : LabRouters(Chain(routers)) {}
    explicit LabRouters(LabRoutersConfig config); // throws outside the lab or on a set-up error
    ~LabRouters();
    LabRouters(const LabRouters&) = delete;
    LabRouters& operator=(const LabRouters&) = delete;

    int Count() const { return config_.routers; }
    static std::string LabAddress() { return "203.0.113.1"; } // the lab namespace's side
    static std::string RouterAddress(int router);             // 1-based; the side facing the lab
    static std::string RouterFarAddress(int router);          // the side facing the end
    std::string EndAddress() const;                           // 203.0.113.(4N+2)
    // The same places on the IPv6 side, in canonical text.
    static std::string LabAddress6();                 // 2001:db8:113::1
    static std::string RouterAddress6(int router);    // 2001:db8:113:(i-1)::2
    static std::string RouterFarAddress6(int router); // 2001:db8:113:i::1
    std::string EndAddress6() const;                  // 2001:db8:113:N::2

    static std::string RouterNamespace(int router) { return "r" + std::to_string(router); }
    static std::string EndNamespace() { return "end"; }

    // Changes after construction; node N+1 is the end host.
    void SetIgnoreEcho(int node, bool ignore);
    void SetSilent(int router, bool silent);

    // Runs a command line through /bin/sh inside a node's namespace (see lab::Run).
    void Exec(int node, const std::string& command) const;

private:
    static LabRoutersConfig Chain(int routers) {
        LabRoutersConfig config;
        config.routers = routers;
        return config;
    }
    std::string NamespaceOf(int node) const;
    void Teardown() noexcept;

    LabRoutersConfig config_;
    bool endMade_ = false;
    int routersMade_ = 0;
};

// UDP and TCP probes of sondrel-cli in the lab: through a target that drops echo requests, by a
// user without any right, over two equal-cost paths, and across a link with a smaller MTU.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Lab.h"
#include "LabRouters.h"
#include "LabUser.h"

namespace {

using Json = nlohmann::json;

// Keeps only lines that start with '{', one JSON object per line, so plain text and blank lines in
// the output are skipped. A line that starts with '{' but is not valid JSON makes Json::parse
// throw, which fails the test.
std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '{')
            lines.push_back(Json::parse(line));
    return lines;
}

// Builds the command for the binary at SONDREL_CLI_PATH. The appended redirection drops standard
// error, so every output checked below holds only standard output.
std::string Cli(const std::string& args) {
    return std::string(SONDREL_CLI_PATH) + " " + args + " 2>/dev/null";
}

// The hop objects of a JSON trace, in order.
std::vector<Json> Hops(const std::string& output) {
    std::vector<Json> hops;
    for (const Json& j : JsonLines(output))
        if (j.value("type", "") == "hop")
            hops.push_back(j);
    return hops;
}

// A hop object with no address key yields an empty string, so a silent hop keeps its place and hop
// order survives the comparison with the expected lists.
std::vector<std::string> AddressesOf(const std::vector<Json>& hops) {
    std::vector<std::string> addresses;
    for (const Json& hop : hops)
        addresses.push_back(hop.value("address", ""));
    return addresses;
}

// Listens on TCP port 443 of the end host, both families, while it lives (the kernel answers
// the handshake; nothing is accepted).
class Listener {
public:
    // Both sockets are created inside the end host's namespace, so they bind to that host's
    // addresses and not to the namespace running the test.
    Listener() {
        lab::InNamespace(LabRouters::EndNamespace(), [this] {
            fd4_ = Listen(AF_INET);
            fd6_ = Listen(AF_INET6);
        });
    }
    // Closing both descriptors stops the listening when the object leaves scope at the end of the
    // test.
    ~Listener() {
        ::close(fd4_);
        ::close(fd6_);
    }

private:
    // The zeroed sockaddr_storage leaves the wildcard address, so the socket binds port 443 on
    // every address of the family. SO_REUSEADDR lets a later run bind while old connections
    // linger. IPV6_V6ONLY keeps the IPv6 socket off the IPv4 port that the other socket binds.
    static int Listen(int family) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            auto& a = reinterpret_cast<sockaddr_in6&>(address);
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(443);
            length = sizeof a;
        } else {
            auto& a = reinterpret_cast<sockaddr_in&>(address);
            a.sin_family = AF_INET;
            a.sin_port = htons(443);
            length = sizeof a;
        }
        // Either failure throws, so a test that needs the listener stops here instead of probing a
        // port nobody listens on.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0)
            throw std::runtime_error("lab: no listener on port 443");
        return fd;
    }
    // Both stay -1 until the constructor's lambda stores the sockets.
    int fd4_ = -1, fd6_ = -1;
};

// lab -- r1 ==(a | b)== end: r1 reaches the end host's 203.0.113.100 over two equal-cost
// paths, through router a (203.0.113.6) or b (203.0.113.10), choosing by a hash of the ports.
class TwinPaths {
public:
    static constexpr const char* kTarget = "203.0.113.100";
    static constexpr const char* kRouterA = "203.0.113.6";
    static constexpr const char* kRouterB = "203.0.113.10";

    // Each of the four namespaces forwards packets, has no ICMP rate limit and has reverse-path
    // filtering off. This keeps replies from being throttled or dropped on the asymmetric paths
    // below. Setting the default entry as well covers veth ends that are created later.
    TwinPaths() {
        try {
            for (const char* ns : {"r1", "ra", "rb", "end"}) {
                lab::Run(std::string("ip netns add ") + ns);
                // Recorded right after creation, so Teardown deletes exactly the namespaces that
                // exist, even if a later step throws.
                made_.push_back(ns);
                lab::Run(std::string("ip netns exec ") + ns +
                         " sh -ec 'echo 1 > /proc/sys/net/ipv4/ip_forward; "
                         "echo 0 > /proc/sys/net/ipv4/icmp_ratelimit; "
                         "echo 0 > /proc/sys/net/ipv4/conf/all/rp_filter; "
                         "echo 0 > /proc/sys/net/ipv4/conf/default/rp_filter; ip link set lo up'");
            }
            // Policy 1 makes r1 hash multipath routes on ports as well as addresses, so the path
            // chosen depends on the probe's source port.
            lab::Run("ip netns exec r1 sh -c "
                     "'echo 1 > /proc/sys/net/ipv4/fib_multipath_hash_policy'");
            lab::Run("ip link add labr1 type veth peer name left netns r1");
            lab::Run("ip addr add 203.0.113.1/30 dev labr1 && ip link set labr1 up");
            lab::Run("ip route add 203.0.113.0/25 via 203.0.113.2 dev labr1");
            // Each link is a /30: r1 to ra uses .5 and .6, r1 to rb uses .9 and .10, ra to end
            // uses .13 and .14, and rb to end uses .17 and .18.
            Link("r1", "ta", "203.0.113.5", "ra", "left", "203.0.113.6");
            Link("r1", "tb", "203.0.113.9", "rb", "left", "203.0.113.10");
            Link("ra", "right", "203.0.113.13", "end", "fa", "203.0.113.14");
            Link("rb", "right", "203.0.113.17", "end", "fb", "203.0.113.18");
            lab::Run("ip -n r1 addr add 203.0.113.2/30 dev left && ip -n r1 link set left up");
            lab::Run("ip -n r1 route add default via 203.0.113.1");
            // Two nexthops make the route to the target equal-cost. With the hash policy above,
            // each source port stays on either ra or rb.
            lab::Run("ip -n r1 route add 203.0.113.100/32 nexthop via 203.0.113.6 nexthop via "
                     "203.0.113.10");
            lab::Run("ip -n ra route add default via 203.0.113.5");
            // Each router delivers to end over its own link. End's default route points only at ra
            // (.13), so every reply returns through ra. Because a probe can arrive on fb while
            // replies leave through fa, reverse-path filtering had to be off.
            lab::Run("ip -n ra route add 203.0.113.100/32 via 203.0.113.14");
            lab::Run("ip -n rb route add default via 203.0.113.9");
            lab::Run("ip -n rb route add 203.0.113.100/32 via 203.0.113.18");
            // The target address sits on end's loopback, so it is reachable over either link.
            lab::Run("ip -n end addr add 203.0.113.100/32 dev lo");
            lab::Run("ip -n end route add default via 203.0.113.13");
        } catch (...) {
            Teardown();
            throw;
        }
    }
    ~TwinPaths() { Teardown(); }

private:
    static void Link(const std::string& a, const std::string& aName, const std::string& aAddress,
                     const std::string& b, const std::string& bName, const std::string& bAddress) {
        lab::Run("ip -n " + a + " link add " + aName + " type veth peer name " + bName + " netns " +
                 b);
        lab::Run("ip -n " + a + " addr add " + aAddress + "/30 dev " + aName + " && ip -n " + a +
                 " link set " + aName + " up");
        lab::Run("ip -n " + b + " addr add " + bAddress + "/30 dev " + bName + " && ip -n " + b +
                 " link set " + bName + " up");
    }
    // Each command tolerates failure and any exception is swallowed, so this can run both from the
    // destructor and from the constructor's catch block. Deleting labr1 also removes its peer
    // inside r1.
    void Teardown() noexcept {
        try {
            lab::Run("ip link del labr1 2>/dev/null || true");
            for (const auto& ns : made_)
                lab::Run("ip netns del " + ns + " 2>/dev/null || true");
        } catch (...) {
        }
        // Cleared, so a repeated call finds no namespaces left to delete.
        made_.clear();
    }
    std::vector<std::string> made_;
};

class ProbeKindsLab : public testing::Test {
protected:
    void SetUp() override { SONDREL_REQUIRE_LAB(); }
};

// The end host ignores echo requests, so only the ICMP watch fails to reach it. The TCP and UDP
// traces run as a user without rights, in both families, and must still end at the target with a
// reply.
TEST_F(ProbeKindsLab, UdpAndTcpReachATargetThatDropsEchoWithoutAnyRight) {
    LabRoutersConfig config;
    config.routers = 2;
    config.endIgnoresEcho = true;
    LabRouters routers(config);
    const Listener listener;
    const std::string end = routers.EndAddress(), end6 = routers.EndAddress6();

    // ICMP echo: the routers answer, the target never does.
    const auto icmp = lab::Attempt(Cli("--timeout 300 --json watch --count 1 --max-hops 4 " + end));
    // The target never answers echo, so the watch exits with 1. Its single round lists four hops:
    // hop 2 is the second router, and hops 3 and 4 have null addresses.
    EXPECT_EQ(icmp.status, 1) << icmp.output;
    const std::vector<Json> round = JsonLines(icmp.output);
    ASSERT_EQ(round.size(), 1u) << icmp.output;
    ASSERT_EQ(round[0]["hops"].size(), 4u);
    EXPECT_EQ(round[0]["hops"][1]["address"], LabRouters::RouterAddress(2));
    EXPECT_TRUE(round[0]["hops"][2]["address"].is_null());
    EXPECT_TRUE(round[0]["hops"][3]["address"].is_null());

    const lab::LabUser nobody;
    // Held in scope for the rest of the test, so the refusal covers every run below.
    const auto refused = lab::PingGroups::RefuseAll();
    struct Trace {
        std::string args;
        std::vector<std::string> hops;
        const char* probe;
    };
    const Trace traces[] = {
        {"trace --tcp --port 443 " + end,
         {LabRouters::RouterAddress(1), LabRouters::RouterAddress(2), end},
         "tcp"},
        {"trace --udp " + end,
         {LabRouters::RouterAddress(1), LabRouters::RouterAddress(2), end},
         "udp"},
        {"-6 trace --tcp " + end6,
         {LabRouters::RouterAddress6(1), LabRouters::RouterAddress6(2), end6},
         "tcp"},
        {"-6 trace --udp " + end6,
         {LabRouters::RouterAddress6(1), LabRouters::RouterAddress6(2), end6},
         "udp"},
    };
    for (const Trace& t : traces) {
        SCOPED_TRACE(t.args);
        // Runs as the user without rights, with standard error dropped by Cli.
        const auto run = lab::AttemptAsUser(nobody, Cli("--timeout 1000 --json " + t.args));
        EXPECT_EQ(run.status, 0) << run.output;
        const std::vector<Json> hops = Hops(run.output);
        EXPECT_EQ(AddressesOf(hops), t.hops) << run.output;
        std::set<int> flows;
        for (const Json& hop : hops) {
            EXPECT_EQ(hop["probe"], t.probe);
            flows.insert(hop["flow"].get<int>());
        }
        // Every hop of one trace must carry the same flow value, meaning one source port for all
        // probes.
        EXPECT_EQ(flows.size(), 1u) << "one source port for the whole trace";
        // Guarded so an empty trace fails only through the address comparison above, instead of
        // calling back() on an empty vector.
        if (!hops.empty()) {
            EXPECT_EQ(hops.back()["state"], "reply");
        }
    }

    // The text trace ends at the target too.
    const auto text = lab::AttemptAsUser(nobody, Cli("--timeout 1000 trace --tcp " + end));
    EXPECT_EQ(text.status, 0) << text.output;
    // A line that starts with two spaces, 3 and a tab is the third hop, which in this lab is the
    // target.
    EXPECT_NE(text.output.find("  3\t"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("Trace complete."), std::string::npos) << text.output;

    const auto watch = lab::AttemptAsUser(
        nobody, Cli("--timeout 1000 --json watch --tcp --count 3 --interval 0.2 " + end));
    EXPECT_EQ(watch.status, 0) << watch.output;
    const std::vector<Json> rounds = JsonLines(watch.output);
    ASSERT_EQ(rounds.size(), 3u) << watch.output;
    for (const Json& r : rounds) {
        EXPECT_EQ(r["probe"], "tcp");
        ASSERT_FALSE(r["hops"].empty());
        EXPECT_EQ(r["hops"].back()["address"], end) << r.dump();
        // Every round reuses the first round's flow, so all three rounds take the same path.
        EXPECT_EQ(r["flow"], rounds[0]["flow"]);
    }
}

TEST_F(ProbeKindsLab, OneFlowKeepsOnePathAndEightFlowsSeeBoth) {
    const TwinPaths paths;
    // One flow: every round's second hop is the same router.
    const auto one =
        lab::Attempt(Cli("--timeout 1000 --json watch --udp --count 6 --interval 0.1 " +
                         std::string(TwinPaths::kTarget)));
    EXPECT_EQ(one.status, 0) << one.output;
    std::set<std::string> second;
    for (const Json& r : JsonLines(one.output))
        second.insert(r["hops"].at(1)["address"].get<std::string>());
    // One flow hashes alike at r1 in every round, so all six rounds see the same router at hop 2.
    EXPECT_EQ(second.size(), 1u) << one.output;

    // Eight flows list both routers at hop 2. The kernel picks the ports: in the rare run where
    // all eight hash alike, the next run has other ports.
    std::set<std::string> seen;
    std::string output;
    // Up to four runs, stopping once both routers have been seen. The last run's output is kept
    // for the final message.
    for (int run = 0; run < 4 && seen.size() < 2; ++run) {
        const auto eight = lab::Attempt(
            Cli("--timeout 1000 --json trace --udp --flows 8 " + std::string(TwinPaths::kTarget)));
        output = eight.output;
        EXPECT_EQ(eight.status, 0) << output;
        const std::vector<Json> hops = Hops(output);
        // Three hops: r1, then ra or rb, then the target.
        ASSERT_EQ(hops.size(), 3u) << output;
        size_t ports = 0;
        // Hop 2 groups its flows by answering address. The port lists across all addresses must
        // add up to the eight flows requested.
        for (const Json& f : hops[1]["flows"]) {
            seen.insert(f["address"].get<std::string>());
            ports += f["flows"].size();
        }
        EXPECT_EQ(ports, 8u);
        EXPECT_EQ(hops[2]["address"], TwinPaths::kTarget);
    }
    EXPECT_EQ(seen, (std::set<std::string>{TwinPaths::kRouterA, TwinPaths::kRouterB})) << output;
}

TEST_F(ProbeKindsLab, TheTraceReportsTheSmallerMtuFromTheHopBehindIt) {
    LabRouters routers(3);
    // Link 2, between r2 and r3.
    routers.Exec(2, "ip link set right mtu 1400");
    routers.Exec(3, "ip link set left mtu 1400");
    for (const std::string family : {"-4", "-6"}) {
        SCOPED_TRACE(family);
        const std::string end = family == "-4" ? routers.EndAddress() : routers.EndAddress6();
        // Twice: what the first run taught the kernel does not hide the first hops' MTU.
        for (int run = 0; run < 2; ++run) {
            const auto trace =
                lab::Attempt(Cli(family + " --timeout 1000 --json trace --udp " + end));
            EXPECT_EQ(trace.status, 0) << trace.output;
            const std::vector<Json> hops = Hops(trace.output);
            ASSERT_EQ(hops.size(), 4u) << trace.output;
            std::vector<int> mtus;
            for (const Json& hop : hops)
                mtus.push_back(hop["mtu"].get<int>());
            EXPECT_EQ(mtus, (std::vector<int>{1500, 1500, 1400, 1400})) << trace.output;
            EXPECT_EQ(hops[3]["address"], end);
        }
    }
}

} // namespace

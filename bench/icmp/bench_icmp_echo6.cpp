// Echo exchanges on loopback, IPv4 127.0.0.1 and IPv6 ::1, on each kind of ICMP socket the
// engine can get (a raw socket of its own, a datagram "ping" socket, the helper's), beside the
// system's `ping -4` and `ping -6` in the same run; then trace routes through three routers of
// the lab on each kind, beside `traceroute -I`. Prints figures only; run it as root inside the
// lab (tests/lab/run-in-lab.sh): it changes the lab's ping_group_range.
//
//   bench_icmp_echo6 [echoes per row, default 10000] [traces per row, default 20]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "BenchCommandHost.h"
#include "BenchCpu.h"
#include "CommandOptions.h"
#include "IdIcmpClient.h"
#include "Lab.h"
#include "LabRouters.h"
#include "LabUser.h"
#include "RawSocketHelperClient.h"
#include "TraceRoute.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr IcmpSocketKind kKinds[] = {IcmpSocketKind::OwnRaw, IcmpSocketKind::Datagram,
                                     IcmpSocketKind::Helper};

const char* KindName(IcmpSocketKind kind) {
    switch (kind) {
    case IcmpSocketKind::OwnRaw:
        return "own raw socket";
    case IcmpSocketKind::Datagram:
        return "datagram socket";
    case IcmpSocketKind::Helper:
        return "helper's socket";
    }
    return "?";
}

// Wall time, our process's CPU and the helper's, summed over the rounds of one row.
struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
    double helperCpuSeconds = 0;
    int count = 0;  // exchanges (or traces) measured
    int failed = 0; // of them: unanswered echoes, incomplete traces, failed commands

    void Add(const Figures& other) {
        seconds += other.seconds;
        cpuSeconds += other.cpuSeconds;
        helperCpuSeconds += other.helperCpuSeconds;
        count += other.count;
        failed += other.failed;
    }
    double TotalCpu() const { return cpuSeconds + helperCpuSeconds; }
    double PerSecond() const { return seconds > 0 ? count / seconds : 0; }
    double CpuUsEach() const { return count > 0 ? TotalCpu() * 1e6 / count : 0; }
};

double HelperCpuSeconds() {
    const pid_t pid = RawSocketHelperClient::Instance().HelperPid();
    return pid > 0 ? ProcessCpuSeconds(pid) : 0;
}

// Our process (RUSAGE_SELF, with the helper's CPU) or the commands it ran (RUSAGE_CHILDREN)
// over body, which returns how many of its `count` failed.
template <typename F> Figures Measure(int who, int count, F&& body) {
    const double cpu0 = CpuSeconds(who);
    const double helper0 = who == RUSAGE_SELF ? HelperCpuSeconds() : 0;
    const auto t0 = Clock::now();
    const int failed = body();
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpuSeconds = CpuSeconds(who) - cpu0;
    f.helperCpuSeconds = who == RUSAGE_SELF ? HelperCpuSeconds() - helper0 : 0;
    f.count = count;
    f.failed = failed;
    return f;
}

// Leaves the engine only the given kind while it lives: without the raw-socket right the own
// raw socket is refused, and ping_group_range then allows or refuses the datagram socket.
class OnlyKind {
public:
    explicit OnlyKind(IcmpSocketKind kind) {
        if (kind != IcmpSocketKind::OwnRaw)
            withoutRight_.emplace();
        groups_.emplace(kind == IcmpSocketKind::Datagram ? lab::PingGroups::Allow(::getgid())
                                                         : lab::PingGroups::RefuseAll());
    }

private:
    std::optional<lab::WithoutRawSocketRight> withoutRight_;
    std::optional<lab::PingGroups> groups_;
};

// One round of n echo exchanges on one kind of socket. The first exchange (which may start the
// helper) is left out; `got` is the kind that served.
Figures EngineEchoes(const std::string& host, IcmpSocketKind kind, int n, IcmpSocketKind& got) {
    OnlyKind only(kind);
    TIdIcmpClient client;
    int answered = 0;
    client.Host = host;
    client.ReceiveTimeout = 1000;
    client.OnReply = [&answered](TComponent*, const TReplyStatus& r) {
        answered += r.ReplyKind == rkEcho;
    };
    client.Ping();
    got = client.Kind();
    answered = 0;
    return Measure(RUSAGE_SELF, n, [&] {
        for (int i = 0; i < n; ++i)
            client.Ping();
        return n - answered;
    });
}

// Runs a program (looked up in PATH, no shell whose CPU would count) with its output thrown
// away; 1 when it failed, else 0.
int Failed(const std::vector<std::string>& command) {
    std::vector<char*> args;
    for (const std::string& arg : command)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (error != 0 || ::waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// One round of the system's ping: n echoes back to back, its start amortised over them. With
// the group allowed it takes a datagram socket, else a raw socket (it runs as root).
Figures SystemEchoes(const std::string& host, bool ipv6, bool groupAllowed, int n) {
    const lab::PingGroups groups =
        groupAllowed ? lab::PingGroups::Allow(::getgid()) : lab::PingGroups::RefuseAll();
    const std::vector<std::string> command{"ping", ipv6 ? "-6" : "-4", "-q", "-i", "0",
                                           "-c",   std::to_string(n),  host};
    return Measure(RUSAGE_CHILDREN, n, [&] { return Failed(command) * n; });
}

void PrintRow(const std::string& name, const Figures& f, const char* unit) {
    std::printf("  %-44s %9.0f %s/s  %9.2f us CPU/%s", name.c_str(), f.PerSecond(), unit,
                f.CpuUsEach(), unit);
    if (f.helperCpuSeconds > 0)
        std::printf("  (program %.2f, helper %.2f)", f.cpuSeconds * 1e6 / f.count,
                    f.helperCpuSeconds * 1e6 / f.count);
    if (f.failed > 0)
        std::printf("  (%d of %d failed)", f.failed, f.count);
    std::printf("\n");
}

void PrintRatio(const char* name, const Figures& a, const Figures& b, const char* unit,
                const char* target) {
    if (a.count == 0 || b.count == 0 || b.TotalCpu() <= 0 || a.PerSecond() <= 0)
        return;
    std::printf("  ratio %-38s %6.2f x CPU, %6.2f x time per %s; %s\n", name,
                a.CpuUsEach() / b.CpuUsEach(), b.PerSecond() / a.PerSecond(), unit, target);
}

struct Family {
    const char* label;
    std::string loopback;
    bool ipv6;
};

// Every kind and both settings of the system's ping, in rounds taken in turns so that a change
// in the machine's load weighs on all rows alike.
void EchoFigures(const Family& family, int n) {
    constexpr int kRounds = 4;
    const int perRound = (n + kRounds - 1) / kRounds;
    Figures engine[3], pingRaw, pingDatagram;
    bool wrongKind[3] = {};
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            IcmpSocketKind got = kKinds[k];
            engine[k].Add(EngineEchoes(family.loopback, kKinds[k], perRound, got));
            wrongKind[k] = wrongKind[k] || got != kKinds[k];
        }
        pingRaw.Add(SystemEchoes(family.loopback, family.ipv6, false, perRound));
        pingDatagram.Add(SystemEchoes(family.loopback, family.ipv6, true, perRound));
    }
    const std::string ping = family.ipv6 ? "ping -6" : "ping -4";
    std::printf("%s %s, %d echo exchanges per row in %d rounds:\n", family.label,
                family.loopback.c_str(), perRound * kRounds, kRounds);
    for (int k = 0; k < 3; ++k)
        PrintRow(std::string("Sondrel, ") + KindName(kKinds[k]) +
                     (wrongKind[k] ? " (another kind served!)" : ""),
                 engine[k], "echo");
    PrintRow(ping + " -i 0, no group allowed (raw socket)", pingRaw, "echo");
    PrintRow(ping + " -i 0, its group allowed (datagram)", pingDatagram, "echo");
    std::printf("  (the helper sends at most one echo per 2 ms after a burst of 32: its rate "
                "is that pace, its CPU is what counts)\n");
    PrintRatio("Sondrel datagram / own raw", engine[1], engine[0], "echo", "target <= 1.2 x CPU");
    PrintRatio("Sondrel helper / own raw", engine[2], engine[0], "echo", "expected 3-5 x CPU");
    PrintRatio("Sondrel own raw / ping raw", engine[0], pingRaw, "echo", "for scale");
    PrintRatio("Sondrel datagram / ping datagram", engine[1], pingDatagram, "echo", "for scale");
    PrintRatio("ping datagram / ping raw", pingDatagram, pingRaw, "echo", "for scale");
}

// One trace as the menu item runs it on one kind of socket; failed when it did not end with
// "Trace complete." after `hops` hop lines.
Figures EngineTrace(const std::string& end, IcmpSocketKind kind, int hops) {
    OnlyKind only(kind);
    BenchCommandHost host;
    return Measure(RUSAGE_SELF, 1, [&] {
        RunTraceRoute(end, TraceOptions{}, host);
        const bool complete =
            host.lines.size() == size_t(hops) + 5 && host.lines.back() == "Trace complete.";
        return complete ? 0 : 1;
    });
}

// Traces through the lab's router chain, one probe per hop as Sondrel sends; per row `runs`
// traces, taken in turns.
void TraceFigures(const Family& family, const std::string& end, int hops, int runs) {
    // One probe per hop, like Sondrel's; -N 1 sends them one at a time as Sondrel does.
    const std::vector<std::string> command{
        "traceroute", family.ipv6 ? "-6" : "-4", "-I", "-n", "-q", "1", "-N", "1", end};
    Figures engine[3], traceroute;
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 3; ++k)
            engine[k].Add(EngineTrace(end, kKinds[k], hops));
        traceroute.Add(Measure(RUSAGE_CHILDREN, 1, [&] { return Failed(command); }));
    }
    std::printf("%s trace to %s through 3 routers (%d probes a trace), %d traces per row:\n",
                family.label, end.c_str(), hops, runs);
    for (int k = 0; k < 3; ++k)
        PrintRow(std::string("Sondrel trace route, ") + KindName(kKinds[k]), engine[k], "trace");
    std::string name;
    for (size_t i = 0; i + 1 < command.size(); ++i)
        name += (i > 0 ? " " : "") + command[i];
    PrintRow(name, traceroute, "trace");
    std::printf("  (traces back to back outrun the helper's burst: its rate is its pace)\n");
    PrintRatio("Sondrel datagram / own raw", engine[1], engine[0], "trace", "for scale");
    PrintRatio("Sondrel helper / own raw", engine[2], engine[0], "trace", "for scale");
    PrintRatio("Sondrel own raw / traceroute", engine[0], traceroute, "trace", "for scale");
}

} // namespace

int main(int argc, char** argv) {
    if (!lab::InLab() || ::geteuid() != 0) {
        std::fprintf(stderr, "bench_icmp_echo6: run it as root inside the lab "
                             "(tests/lab/run-in-lab.sh)\n");
        return 2;
    }
    const int echoes = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int traces = argc > 2 ? std::atoi(argv[2]) : 20;
    if (echoes < 4 || traces < 1) {
        std::fprintf(stderr, "usage: bench_icmp_echo6 [echoes per row >= 4] [traces >= 1]\n");
        return 2;
    }
    RawSocketHelperClient::Instance().SetHelperPath(SONDREL_HELPER_PATH);
    lab::WriteHosts("127.0.0.1\tlocalhost\n::1\tlocalhost\n");

    const Family families[] = {{"IPv4", "127.0.0.1", false}, {"IPv6", "::1", true}};
    for (const Family& family : families)
        EchoFigures(family, echoes);

    LabRouters routers(3);
    constexpr int kHops = 4;
    const bool haveTraceroute = std::system("command -v traceroute >/dev/null 2>&1") == 0;
    if (!haveTraceroute)
        std::printf("(traceroute is not installed: its rows fail)\n");
    TraceFigures(families[0], routers.EndAddress(), kHops, traces);
    TraceFigures(families[1], routers.EndAddress6(), kHops, traces);
    RawSocketHelperClient::Instance().Stop();
    return 0;
}

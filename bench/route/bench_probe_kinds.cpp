// UDP and TCP probes through three lab routers (run through tests/lab/run-in-lab.sh as root),
// side by side in the same run: `sondrel-cli trace --udp` / `--tcp` beside `traceroute -U` /
// `traceroute -T` (one probe per hop each), CPU time of each process and the hops found; and
// `sondrel-cli watch --tcp --report` beside `mtr --tcp -r` at the same interval and count, CPU
// time and each hop's loss.
//
//   bench_probe_kinds [rounds, default 20] [interval in seconds, default 0.2]
// Prints figures only; never fails on speed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRoute.h"
#include "Lab.h"
#include "LabRouters.h"

namespace {

// The addresses of a trace's hop lines, in order: sondrel-cli's "  N\t<time>\tADDRESS" and
// traceroute's " N  ADDRESS  0.1 ms".
std::vector<std::string> TraceHops(const std::string& output) {
    static const std::regex own(R"(^  ([0-9]+)\t[^\t]*\t([0-9a-f.:]+))"),
        system(R"(^ ?([0-9]+)  ([0-9a-f.:]+) )");
    std::vector<std::string> hops;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, own) || std::regex_search(line, m, system))
            hops.push_back(m[2]);
    }
    return hops;
}

std::string Joined(const std::vector<std::string>& hops) {
    std::string text;
    for (const auto& hop : hops)
        text += (text.empty() ? "" : " ") + hop;
    return text;
}

// TCP port 443 of the end host accepts (the kernel answers the handshake).
int ListenOnEnd() {
    int fd = -1;
    lab::InNamespace(LabRouters::EndNamespace(), [&] {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(443);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 256);
    });
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (!lab::InLab()) {
        std::fprintf(stderr, "bench_probe_kinds: run through tests/lab/run-in-lab.sh as root\n");
        return 77;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string interval = argc > 2 ? argv[2] : "0.2";
    LabRouters routers(3);
    const int listener = ListenOnEnd();
    const std::string end = routers.EndAddress();
    const std::string cli = SONDREL_CLI_PATH;
    const bool haveTraceroute = HaveTool("traceroute");
    const bool haveMtr = HaveTool("mtr");

    std::printf("Tracing %s through %d routers, one probe per hop\n", end.c_str(), routers.Count());
    struct Pair {
        const char* name;
        std::string own, system;
    };
    const Pair traces[] = {
        {"UDP", cli + " --timeout 1000 trace --udp " + end, "traceroute -U -q 1 -w 1 -n " + end},
        {"TCP", cli + " --timeout 1000 trace --tcp --port 443 " + end,
         "traceroute -T -p 443 -q 1 -w 1 -n " + end},
    };
    for (const Pair& p : traces) {
        const Run own = Measure(p.own);
        std::printf("  %-4s %-28s CPU %7.1f ms   wall %8.1f ms   hops: %s\n", p.name,
                    "sondrel-cli trace", own.cpuMs, own.wallMs,
                    Joined(TraceHops(own.output)).c_str());
        if (!haveTraceroute) {
            std::printf("  %-4s traceroute not measured (not installed)\n", p.name);
            continue;
        }
        const Run other = Measure(p.system);
        std::printf("  %-4s %-28s CPU %7.1f ms   wall %8.1f ms   hops: %s\n", p.name,
                    p.system.substr(0, p.system.find(" -q")).c_str(), other.cpuMs, other.wallMs,
                    Joined(TraceHops(other.output)).c_str());
    }

    std::printf("Watching %s with TCP to 443: %d rounds, %s s apart\n", end.c_str(), rounds,
                interval.c_str());
    const Run own =
        Measure(cli + " --timeout 1000 watch --tcp --port 443 " + end + " --count " +
                std::to_string(rounds) + " --interval " + interval + " --report --json");
    std::printf("  %-30s CPU %7.1f ms   wall %8.1f ms   exit %d\n", "sondrel-cli watch --tcp",
                own.cpuMs, own.wallMs, own.status);
    if (!haveMtr) {
        std::printf("  mtr not measured (not installed)\n");
        ::close(listener);
        return 0;
    }
    const Run mtr = Measure("mtr --tcp -P 443 -r -c " + std::to_string(rounds) + " -i " + interval +
                            " -n " + end);
    std::printf("  %-30s CPU %7.1f ms   wall %8.1f ms   exit %d\n", "mtr --tcp -r", mtr.cpuMs,
                mtr.wallMs, mtr.status);
    std::printf("  CPU Sondrel / mtr = %.2f\n", mtr.cpuMs > 0 ? own.cpuMs / mtr.cpuMs : 0.0);
    PrintHopTable(own.output, mtr.output, routers.Count() + 1);
    ::close(listener);
    return 0;
}

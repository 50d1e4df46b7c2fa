// The Ping command's own costs, inside the lab (run through tests/lab/run-in-lab.sh):
//   - a range scan where nothing answers, with the default 300 ms timeout: total time and
//     the time per address beyond the timeout;
//   - window responsiveness: the longest time between two event dispatches during that scan,
//     during a host ping (answers, a silent echo with the default 5000 ms timeout), and
//     during a host ping of a name whose name server answers only after 3 s.
//
//   bench_ping_command [last octet, default 254: the whole range 1..254, about 76 s]
// Prints figures; never fails on speed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchCommandHost.h"
#include "CommandOptions.h"
#include "Lab.h"
#include "LabDnsServer.h"
#include "LabPeer.h"
#include "PingCommand.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the command for `input` as the window would: the click is a dispatch, and so is the
// return to the event loop; the range's end is kept for the next command. Returns the
// seconds it took.
double Click(BenchCommandHost& host, PingOptions& options, const std::string& input) {
    host.ResetGaps();
    const auto t0 = Clock::now();
    host.Dispatched();
    options.lastOctet = RunPingCommand(input, options, host).lastOctet;
    host.Dispatched();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void PrintGaps(BenchCommandHost& host) {
    std::vector<double>& g = host.longGapsMs;
    std::sort(g.begin(), g.end());
    std::printf("  longest gap between dispatches %.1f ms (%lld dispatches); target <= 260 ms\n",
                host.longestGapMs, static_cast<long long>(host.dispatches));
    if (!g.empty())
        std::printf("  gaps of 100 ms or more: %zu, median %.1f ms, 99th percentile %.1f ms\n",
                    g.size(), g[g.size() / 2], g[std::min(g.size() - 1, g.size() * 99 / 100)]);
}

} // namespace

int main(int argc, char** argv) {
    if (!lab::InLab()) {
        std::fprintf(stderr,
                     "bench_ping_command: run it inside the lab (tests/lab/run-in-lab.sh)\n");
        return 2;
    }
    const int last = argc > 1 ? std::atoi(argv[1]) : 254;
    if (last < 1 || last > 254) {
        std::fprintf(stderr, "usage: bench_ping_command [last octet 1..254]\n");
        return 2;
    }
    lab::WriteHosts("127.0.0.1\tlocalhost\n198.51.100.20\tbench.lab\n");
    LabPeer peer; // nothing is scripted for the scan: every address stays silent

    BenchCommandHost host;

    // The start values, with the reply times shown in the scan listing.
    PingOptions options;
    options.showReplyTimes = true;
    const std::string range =
        "198.51.100.1" + std::string(last == 254 ? "...." : "..." + std::to_string(last));
    const int addresses = last;
    std::printf("Range scan %s, nothing answers, ScanPingTimeout %d ms\n", range.c_str(),
                options.scanPingTimeout);
    const double scan = Click(host, options, range);
    const size_t requests = peer.EchoRequests().size();
    std::printf("  addresses %d, echo requests seen %zu, last line \"%s\"\n", addresses, requests,
                host.lines.empty() ? "" : host.lines.back().c_str());
    std::printf("  total %.3f s, %.3f ms per address, %.3f ms per address beyond the timeout\n",
                scan, scan * 1000 / addresses, scan * 1000 / addresses - options.scanPingTimeout);
    PrintGaps(host);

    // Host ping: three answers (at once, after 20 ms, after 300 ms) and one silent echo
    // that waits the whole default timeout.
    peer.ScriptNext("198.51.100.20", {LabPeerAction::Echo()});
    peer.ScriptNext("198.51.100.20", {LabPeerAction::Echo(20)});
    peer.ScriptNext("198.51.100.20", {});
    peer.ScriptNext("198.51.100.20", {LabPeerAction::Echo(300)});
    host.lines.clear();
    const double ping = Click(host, options, "bench.lab");
    std::printf("Host ping bench.lab, 3 answers and 1 silent echo, HostPingTimeout %d ms\n",
                options.hostPingTimeout);
    std::printf("  total %.3f s; statistics \"%s\"\n", ping,
                host.lines.size() > 2 ? host.lines[host.lines.size() - 3].c_str() : "");
    PrintGaps(host);

    // Host ping of a name that only a slow name server knows: the forward lookup and the
    // reverse lookup for the header each wait 3 s for their answer.
    {
        LabDnsServer dns(std::chrono::seconds(3));
        dns.Add("slow.lab", "198.51.100.21");
        peer.Echo("198.51.100.21");
        host.lines.clear();
        const double slow = Click(host, options, "slow.lab");
        std::printf("Host ping slow.lab, name server answering after 3 s, 4 answers\n");
        std::printf("  total %.3f s; header \"%s\"; %d queries\n", slow,
                    host.lines.size() > 1 ? host.lines[1].c_str() : "", dns.Queries());
        PrintGaps(host);
    }
    return 0;
}

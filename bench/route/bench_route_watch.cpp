// Watching the lab's scripted path (four routers, one dropping a quarter of the probes, one
// with 20/40 ms of jitter, one silent; run through tests/lab/run-in-lab.sh) with
// `sondrel-cli watch --report` beside `mtr -r -c N -i S -n`, the same rounds and interval in
// the same run: wall time, CPU time of each process, and each hop's loss and average side by
// side.
//
//   bench_route_watch [rounds, default 20] [interval in seconds, default 0.2]
// Prints figures only; never fails on speed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchRoute.h"
#include "Lab.h"
#include "LabPeer.h"
#include "ScriptedPath.h"

namespace path = scripted_path;

int main(int argc, char** argv) {
    if (!lab::InLab()) {
        std::fprintf(stderr, "bench_route_watch: run through tests/lab/run-in-lab.sh as root\n");
        return 77;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::string interval = argc > 2 ? argv[2] : "0.2";
    LabPeer peer;

    path::Script(peer, size_t(rounds / 2));
    const Run own = Measure(std::string(SONDREL_CLI_PATH) + " --timeout 1000 watch " +
                            path::kTarget + " --count " + std::to_string(rounds) + " --interval " +
                            interval + " --report --json");
    const bool haveMtr = HaveTool("mtr");
    Run mtr;
    if (haveMtr) {
        peer.ClearScripts();
        path::Script(peer, size_t(rounds / 2));
        mtr = Measure("mtr -r -c " + std::to_string(rounds) + " -i " + interval + " -n " +
                      path::kTarget);
    }

    std::printf("Watching %s over %d hops: %d rounds, %s s apart\n", path::kTarget, path::kHops,
                rounds, interval.c_str());
    std::printf("  %-34s wall %8.1f ms   CPU %7.1f ms   exit %d\n", "sondrel-cli watch --report",
                own.wallMs, own.cpuMs, own.status);
    if (!haveMtr) {
        std::printf("  mtr not measured (not installed)\n");
        return 0;
    }
    std::printf("  %-34s wall %8.1f ms   CPU %7.1f ms   exit %d\n", "mtr -r -n", mtr.wallMs,
                mtr.cpuMs, mtr.status);
    std::printf("  CPU Sondrel / mtr = %.2f\n", mtr.cpuMs > 0 ? own.cpuMs / mtr.cpuMs : 0.0);
    PrintHopTable(own.output, mtr.output, path::kHops);
    return 0;
}

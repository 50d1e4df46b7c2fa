// Trace route through three answering routers in the lab (run through
// tests/lab/run-in-lab.sh), from the command's start to "Trace complete.", beside the
// system's `traceroute -I -n` and `mtr -r -c 1 -n` against the same chain in the same run.
//
//   bench_trace_route [runs, default 5]
// Prints the median of each and Sondrel's ratio to each; never fails on speed.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCommandHost.h"
#include "CommandOptions.h"
#include "Lab.h"
#include "LabRouters.h"
#include "TraceRoute.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One trace as the menu item runs it; returns milliseconds, or a negative value when the
// trace did not end with "Trace complete." after four hop lines.
double SondrelTrace(const std::string& target) {
    BenchCommandHost host;
    const auto t0 = Clock::now();
    RunTraceRoute(target, TraceOptions{}, host);
    const double ms = MsSince(t0);
    const bool complete = host.lines.size() == 9 && host.lines.back() == "Trace complete.";
    return complete ? ms : -1;
}

bool Installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command line with its output thrown away; milliseconds, negative on failure.
double Timed(const std::string& command) {
    const auto t0 = Clock::now();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const double ms = MsSince(t0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

struct Figure {
    const char* name;
    std::vector<double> ms;
    bool failed = false;
};

} // namespace

int main(int argc, char** argv) {
    if (!lab::InLab()) {
        std::fprintf(stderr,
                     "bench_trace_route: run it inside the lab (tests/lab/run-in-lab.sh)\n");
        return 2;
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1 || runs > 100) {
        std::fprintf(stderr, "usage: bench_trace_route [runs 1..100]\n");
        return 2;
    }
    lab::WriteHosts("127.0.0.1\tlocalhost\n");
    LabRouters routers(3);
    const std::string target = routers.EndAddress();

    Figure sondrel{"Sondrel trace route", {}};
    Figure traceroute{"traceroute -I -n", {}};
    Figure mtr{"mtr -r -c 1 -n", {}};
    const bool haveTraceroute = Installed("traceroute");
    const bool haveMtr = Installed("mtr");
    // Interleaved, so that every tool sees the same machine load.
    for (int i = 0; i < runs; ++i) {
        const double s = SondrelTrace(target);
        s < 0 ? void(sondrel.failed = true) : sondrel.ms.push_back(s);
        if (haveTraceroute) {
            const double t = Timed("traceroute -I -n " + target);
            t < 0 ? void(traceroute.failed = true) : traceroute.ms.push_back(t);
        }
        if (haveMtr) {
            const double m = Timed("mtr -r -c 1 -n " + target);
            m < 0 ? void(mtr.failed = true) : mtr.ms.push_back(m);
        }
    }

    std::printf("Trace to %s through 3 answering routers (4 hops), %d runs, medians:\n",
                target.c_str(), runs);
    const double own = Median(sondrel.ms);
    std::printf("  %-22s %10.2f ms%s\n", sondrel.name, own,
                sondrel.failed ? "  (some runs did not complete)" : "");
    for (const Figure* f : {&traceroute, &mtr}) {
        if (f->ms.empty()) {
            std::printf("  %-22s not measured (%s)\n", f->name,
                        f->failed ? "it failed" : "not installed");
            continue;
        }
        const double other = Median(f->ms);
        std::printf("  %-22s %10.2f ms   Sondrel / it = %.4f (it / Sondrel = %.1f)%s\n", f->name,
                    other, other > 0 ? own / other : 0.0, own > 0 ? other / own : 0.0,
                    f->failed ? "  (some runs failed)" : "");
    }
    return 0;
}

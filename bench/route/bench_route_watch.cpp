// Watching the lab's scripted path (four routers, one dropping a quarter of the probes, one
// with 20/40 ms of jitter, one silent; run through tests/lab/run-in-lab.sh) with
// `sondrel-cli watch --report` beside `mtr -r -c N -i S -n`, the same rounds and interval in
// the same run: wall time, CPU time of each process, and each hop's loss and average side by
// side.
//
//   bench_route_watch [rounds, default 20] [interval in seconds, default 0.2]
// Prints figures only; never fails on speed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Lab.h"
#include "LabPeer.h"
#include "ScriptedPath.h"

namespace {

namespace path = scripted_path;

struct Run {
    std::string output;
    double wallMs = 0;
    double cpuMs = 0;
    int status = -1;
};

// Runs a command line through the shell with its output captured, and measures it.
Run Measure(const std::string& command) {
    Run run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        const std::string line = "exec " + command;
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct HopFigures {
    double loss = -1;
    double avg = -1;
};

// sondrel-cli's JSON report: one object per line; read with a plain scan of the two keys.
std::map<int, HopFigures> ReadSondrel(const std::string& output) {
    std::map<int, HopFigures> hops;
    std::istringstream lines(output);
    std::string line;
    auto number = [](const std::string& l, const std::string& key) {
        const size_t at = l.find("\"" + key + "\":");
        if (at == std::string::npos)
            return -1.0;
        const std::string rest = l.substr(at + key.size() + 3);
        return rest.rfind("null", 0) == 0 ? -1.0 : std::atof(rest.c_str());
    };
    while (std::getline(lines, line)) {
        const int hop = int(number(line, "hop"));
        if (hop > 0)
            hops[hop] = {number(line, "loss_pct"), number(line, "avg_ms")};
    }
    return hops;
}

// mtr's report: "  1.|-- 203.0.113.201   0.0%    20    0.1   0.1 ..." (Loss% Snt Last Avg).
std::map<int, HopFigures> ReadMtr(const std::string& output) {
    std::map<int, HopFigures> hops;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int hop = 0;
        char host[128] = {};
        double loss = 0, last = 0, avg = 0;
        int sent = 0;
        if (std::sscanf(line.c_str(), " %d.|-- %127s %lf%% %d %lf %lf", &hop, host, &loss, &sent,
                        &last, &avg) == 6)
            hops[hop] = {loss, avg};
        else if (std::sscanf(line.c_str(), " %d.|-- %127s %lf%%", &hop, host, &loss) == 3)
            hops[hop] = {loss, -1};
    }
    return hops;
}

} // namespace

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
    const bool haveMtr = std::system("command -v mtr >/dev/null 2>&1") == 0;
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
    const auto a = ReadSondrel(own.output);
    const auto b = ReadMtr(mtr.output);
    std::printf("  %-4s %12s %12s %12s %12s\n", "hop", "loss% own", "loss% mtr", "avg ms own",
                "avg ms mtr");
    for (int hop = 1; hop <= path::kHops; ++hop) {
        const HopFigures x = a.count(hop) ? a.at(hop) : HopFigures{};
        const HopFigures y = b.count(hop) ? b.at(hop) : HopFigures{};
        auto figure = [](double value, int decimals) {
            char text[32] = "-";
            if (value >= 0)
                std::snprintf(text, sizeof text, "%.*f", decimals, value);
            return std::string(text);
        };
        std::printf("  %-4d %12s %12s %12s %12s\n", hop, figure(x.loss, 1).c_str(),
                    figure(y.loss, 1).c_str(), figure(x.avg, 2).c_str(), figure(y.avg, 2).c_str());
    }
    return 0;
}

// The fast scan beside the plain scan and two sweeping tools, inside the lab (run through
// tests/lab/run-in-lab.sh): a /24 where nothing answers and a /24 where 10 hosts answer, with
// a 300 ms timeout and, for the sweeps, 10 ms between requests. Each run's time, the hosts
// it found, and the ratios to fping's time.
//
//   bench_fast_scan [--no-plain]   (the plain scans take about 76 s each)
// Prints figures; never fails on speed.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BenchCommandHost.h"
#include "CommandOptions.h"
#include "Lab.h"
#include "LabPeer.h"
#include "PingCommand.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
    std::string what;
    double seconds = 0;
    int found = -1;
};

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

Figure Scan(BenchCommandHost& host, bool fast) {
    PingOptions options; // the start values
    options.fastScan = fast;
    options.fastScanPaceMs = 10;
    host.lines.clear();
    const auto t0 = Clock::now();
    const PingSummary summary = RunPingCommand("198.51.100.1....", options, host);
    const double seconds = Since(t0);
    return {fast ? "sondrel fast scan" : "sondrel scan", seconds, summary.listed};
}

// Runs a shell command line (fixed text, no input from outside) and keeps its output.
std::optional<std::string> Run(const std::string& command, double& seconds) {
    const auto t0 = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    seconds = Since(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return std::nullopt;
    return out;
}

int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

Figure Fping() {
    Figure f{"fping -g -q -i 10 -t 300 -r 0", 0, -1};
    // -a lists the hosts that answered, for the count; it changes nothing in the sweep.
    if (auto out = Run("fping -a -g -q -i 10 -t 300 -r 0 198.51.100.1 198.51.100.254 2>/dev/null",
                       f.seconds))
        f.found = CountLines(*out);
    return f;
}

Figure Nmap() {
    Figure f{"nmap -sn -PE -n", 0, -1};
    if (auto out = Run("nmap -sn -PE -n 198.51.100.1-254 2>/dev/null", f.seconds)) {
        const auto at = out->find(" hosts up)");
        const auto open = out->rfind('(', at);
        if (at != std::string::npos && open != std::string::npos)
            f.found = std::atoi(out->c_str() + open + 1);
    }
    return f;
}

Figure Console() {
    Figure f{"sondrel-cli scan --fast (a process)", 0, -1};
    if (auto out =
            Run(std::string(SONDREL_CLI_PATH) + " --json scan 198.51.100.1.... --fast", f.seconds))
        f.found = CountLines(*out);
    return f;
}

void Print(const char* title, const std::vector<Figure>& figures) {
    double fping = 0;
    for (const auto& f : figures)
        if (f.what.rfind("fping", 0) == 0)
            fping = f.seconds;
    std::printf("%s\n", title);
    for (const auto& f : figures) {
        if (f.found < 0 && f.seconds == 0)
            continue;
        std::printf("  %-38s %8.3f s  %3d hosts", f.what.c_str(), f.seconds, f.found);
        if (fping > 0)
            std::printf("  %6.2fx fping", f.seconds / fping);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!lab::InLab()) {
        std::fprintf(stderr, "bench_fast_scan: run it inside the lab (tests/lab/run-in-lab.sh)\n");
        return 2;
    }
    const bool plain = !(argc > 1 && std::strcmp(argv[1], "--no-plain") == 0);
    LabPeer peer;
    BenchCommandHost host;

    for (const bool answering : {false, true}) {
        peer.ClearScripts();
        if (answering)
            for (int octet = 20; octet < 250; octet += 23)
                peer.Echo("198.51.100." + std::to_string(octet));
        std::vector<Figure> figures;
        if (plain)
            figures.push_back(Scan(host, false));
        figures.push_back(Scan(host, true));
        figures.push_back(Console());
        figures.push_back(Fping());
        figures.push_back(Nmap());
        Print(answering ? "198.51.100.1-254, 10 hosts answer, 300 ms timeout:"
                        : "198.51.100.1-254, nothing answers, 300 ms timeout:",
              figures);
    }
    return 0;
}

/*
 * Runs tools as child processes and parses their text reports. Measure forks a shell whose output
 * comes back through a pipe, and records wall time, CPU time from wait4 and the exit status.
 * ReadSondrel and ReadMtr turn the two report formats into maps from hop number to loss and
 * average. PrintHopTable then lays the two maps out side by side, with -1 standing for a figure a
 * report lacks.
 */
#include "BenchRoute.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "BenchCpu.h"

Run Measure(const std::string& command) {
    Run run;
    int fds[2];
    // If the pipe cannot be made, a default Run comes back with status -1 and empty output.
    if (::pipe(fds) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        // Prefixing exec makes the shell replace itself with the command, so wait4 reports on the
        // command itself rather than on a shell around it.
        const std::string line = "exec " + command;
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n;
    // The parent closed its own write end first; otherwise this loop would never see end of file
    // after the child exits.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.cpuMs = CpuSeconds(usage) * 1000.0;
    // A child killed by a signal yields -1; a failed exec yields 127 from _exit.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool HaveTool(const std::string& name) {
    // Uses the shell's command -v, with the name pasted in unquoted.
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::map<int, HopFigures> ReadSondrel(const std::string& output) {
    std::map<int, HopFigures> hops;
    std::istringstream lines(output);
    std::string line;
    // A plain scan of the keys is enough for one flat object per line.
    auto number = [](const std::string& l, const std::string& key) {
        // The +3 skips the key's two quotes and the colon. For
        // {"hop":3,"loss_pct":25.0,"avg_ms":null}, this gives hop 3, loss 25 and avg -1.
        const size_t at = l.find("\"" + key + "\":");
        if (at == std::string::npos)
            return -1.0;
        const std::string rest = l.substr(at + key.size() + 3);
        return rest.rfind("null", 0) == 0 ? -1.0 : std::atof(rest.c_str());
    };
    while (std::getline(lines, line)) {
        // Lines with no hop key give -1 and are skipped, as is hop 0.
        const int hop = int(number(line, "hop"));
        if (hop > 0)
            hops[hop] = {number(line, "loss_pct"), number(line, "avg_ms")};
    }
    return hops;
}

std::map<int, HopFigures> ReadMtr(const std::string& output) {
    std::map<int, HopFigures> hops;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int hop = 0;
        char host[128] = {};
        double loss = 0, last = 0, avg = 0;
        int sent = 0;
        // The full pattern needs all six fields. Lines that carry only the loss fall through to
        // the second pattern, which records avg as -1.
        if (std::sscanf(line.c_str(), " %d.|-- %127s %lf%% %d %lf %lf", &hop, host, &loss, &sent,
                        &last, &avg) == 6)
            hops[hop] = {loss, avg};
        else if (std::sscanf(line.c_str(), " %d.|-- %127s %lf%%", &hop, host, &loss) == 3)
            hops[hop] = {loss, -1};
    }
    return hops;
}

void PrintHopTable(const std::string& ownOutput, const std::string& mtrOutput, int hops) {
    const auto a = ReadSondrel(ownOutput);
    const auto b = ReadMtr(mtrOutput);
    auto figure = [](double value, int decimals) {
        char text[32] = "-";
        if (value >= 0)
            std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return std::string(text);
    };
    std::printf("  %-4s %12s %12s %12s %12s\n", "hop", "loss% own", "loss% mtr", "avg ms own",
                "avg ms mtr");
    for (int hop = 1; hop <= hops; ++hop) {
        // A hop missing from either report gets the default -1 figures, which are printed as "-".
        const HopFigures x = a.count(hop) ? a.at(hop) : HopFigures{};
        const HopFigures y = b.count(hop) ? b.at(hop) : HopFigures{};
        std::printf("  %-4d %12s %12s %12s %12s\n", hop, figure(x.loss, 1).c_str(),
                    figure(y.loss, 1).c_str(), figure(x.avg, 2).c_str(), figure(y.avg, 2).c_str());
    }
}

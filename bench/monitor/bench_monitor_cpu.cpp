// The monitor's cost beside the smokeping prober and fping's loop: 100 lab hosts (scripted
// peers answering at once, run through tests/lab/run-in-lab.sh) pinged once a second by
// `sondrel-cli monitor --quiet --metrics`, `prometheus-smokeping-prober --privileged` and
// `fping -l -p 1000 -q`, all three at once for a while of real time, then stopped as Ctrl-C
// stops them. Prints each one's CPU time (user + system), scaled to an hour, and the size of
// the monitor's history: after the run, and for a day of 100 hosts' minute roll-ups.
//
//   bench_monitor_cpu [seconds, default 60]
// Prints figures only; never fails on speed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HistoryStore.h"
#include "Lab.h"
#include "LabPeer.h"

namespace {

constexpr int kHosts = 100;

struct Child {
    std::string name;
    pid_t pid = -1;
    double cpuSeconds = -1;
    int status = -1;
};

Child Start(const std::string& name, const std::vector<std::string>& argv) {
    Child child{name};
    child.pid = ::fork();
    if (child.pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Their output is not what is measured.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return child;
}

// CPU time used so far (user + system, all threads), from /proc: read at the end of the
// measured while, before the stop, so that no tool's way out is counted.
double CpuSecondsSoFar(pid_t pid) {
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return -1;
    char text[4096] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    const char* rest = std::strrchr(text, ')');
    if (!rest || n == 0)
        return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// As Ctrl-C; whoever does not end within seconds is terminated, then killed.
void Stop(Child& child) {
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        ::kill(child.pid, signal);
        for (int i = 0; i < 30; ++i) {
            if (::waitpid(child.pid, &child.status, WNOHANG) == child.pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

uintmax_t DatabaseBytes(const std::string& path) {
    uintmax_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path + suffix, error);
        if (!error)
            total += size;
    }
    return total;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A day of 100 hosts as the store keeps it once rolled up: one sample per host per minute is
// enough for every minute to have its roll-up row.
uintmax_t RolledUpDayBytes(const std::string& path) {
    const int64_t now = NowMs();
    const int64_t dayAgo = now - 24 * 3600 * 1000LL;
    {
        HistoryStore store({path});
        for (int minute = 0; minute < 24 * 60; ++minute) {
            std::vector<HistoryRow> round;
            for (int h = 1; h <= kHosts; ++h) {
                HistoryRow row;
                row.host = row.address = "198.51.100." + std::to_string(h);
                row.timeMs = dayAgo + minute * 60'000LL + h * 10;
                row.rttMs = 0.2 + 0.01 * (minute % 7);
                round.push_back(row);
            }
            store.Append(round);
        }
        store.Maintain(now);
    }
    return DatabaseBytes(path);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("SONDREL_IN_LAB")) {
        std::fprintf(stderr, "run inside the lab: tests/lab/run-in-lab.sh %s\n", argv[0]);
        return 77;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    LabPeer peer;
    peer.ScriptDefault({LabPeerAction::Echo()});
    std::vector<std::string> hosts;
    for (int h = 1; h <= kHosts; ++h)
        hosts.push_back("198.51.100." + std::to_string(h));

    const auto dir = std::filesystem::temp_directory_path() / "sondrel-bench-monitor";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "monitor.db").string();

    std::vector<std::string> sondrel = {SONDREL_CLI_PATH, "monitor", "--quiet", "--metrics",
                                        "127.0.0.1:0",    "--db",    db};
    std::vector<std::string> prober = {"prometheus-smokeping-prober", "--privileged",
                                       "--ping.interval=1s",
                                       "--web.listen-address=127.0.0.1:19374"};
    std::vector<std::string> fping = {"fping", "-l", "-p", "1000", "-q"};
    for (const auto& h : hosts) {
        sondrel.push_back(h);
        prober.push_back(h);
        fping.push_back(h);
    }
    std::vector<Child> children = {Start("sondrel-cli monitor", sondrel),
                                   Start("prometheus-smokeping-prober", prober),
                                   Start("fping -l", fping)};
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (auto& child : children)
        child.cpuSeconds = CpuSecondsSoFar(child.pid);
    for (auto& child : children)
        Stop(child);

    std::printf("%d lab hosts at 1 s for %d s of real time, all three at once; CPU time "
                "(user + system):\n",
                kHosts, seconds);
    for (const auto& child : children)
        std::printf("  %-30s %7.3f s  -> %7.1f s per simulated hour%s\n", child.name.c_str(),
                    child.cpuSeconds, child.cpuSeconds * 3600.0 / seconds,
                    WIFEXITED(child.status) && WEXITSTATUS(child.status) == 127
                        ? "  (could not be started)"
                        : "");
    HistoryStore read({db});
    const size_t samples =
        read.Read(hosts.front(), 0, INT64_MAX, HistoryStore::Resolution::Samples).size();
    const uintmax_t runBytes = DatabaseBytes(db);
    const double perSample = samples ? double(runBytes) / (double(samples) * kHosts) : 0.0;
    std::printf("monitor history after the run: %ju bytes, %zu samples of the first host "
                "(%.0f bytes per sample; the 65 minutes of samples kept beside the roll-ups are "
                "%.1f MiB for %d hosts)\n",
                runBytes, samples, perSample, perSample * 65 * 60 * kHosts / (1024.0 * 1024.0),
                kHosts);
    const uintmax_t dayBytes = RolledUpDayBytes((dir / "day.db").string());
    std::printf("a day of %d hosts rolled up to minutes: %.2f MiB (per 100 host-days)\n", kHosts,
                double(dayBytes) / (1024.0 * 1024.0));
    std::filesystem::remove_all(dir);
    return 0;
}

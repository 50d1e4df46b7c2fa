// A monitor left running: `sondrel-cli monitor --json --metrics` on 100 lab hosts (scripted
// peers answering at once, run through tests/lab/run-in-lab.sh) every 0.1 s, its /metrics
// scraped every second, for a while of real time split in three. For the start, the middle
// and the end it prints the monitor's resident memory, open descriptors and WAL file size as
// the part ends, and the longest gap between two rounds' lines in the part (a round that
// keeps its pace is 0.1 s after the one before). Nothing of it may grow without bound.
//
//   bench_monitor_endurance [seconds, default 180]
// Prints figures only; never fails on speed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lab.h"
#include "LabPeer.h"

namespace {

constexpr int kHosts = 100;
constexpr int kMetricsPort = 19375;
using Clock = std::chrono::steady_clock;

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

long Descriptors(pid_t pid) {
    std::error_code error;
    long n = 0;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++n;
    return n;
}

// One GET /metrics; the bytes of the answer (0 when none came).
size_t Scrape() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kMetricsPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size_t total = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                               "close\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) > 0) {
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                total += size_t(n);
        }
    }
    ::close(fd);
    return total;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("SONDREL_IN_LAB")) {
        std::fprintf(stderr, "run inside the lab: tests/lab/run-in-lab.sh %s\n", argv[0]);
        return 77;
    }
    const int seconds = std::max(3, argc > 1 ? std::atoi(argv[1]) : 180);
    LabPeer peer;
    peer.ScriptDefault({LabPeerAction::Echo()});

    const auto dir = std::filesystem::temp_directory_path() / "sondrel-bench-endurance";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "monitor.db").string();
    std::vector<std::string> argvText = {SONDREL_CLI_PATH,
                                         "monitor",
                                         "--json",
                                         "--interval",
                                         "0.1",
                                         "--metrics",
                                         "127.0.0.1:" + std::to_string(kMetricsPort),
                                         "--db",
                                         db};
    for (int h = 1; h <= kHosts; ++h)
        argvText.push_back("198.51.100." + std::to_string(h));

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (auto& a : argvText)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);

    // The rounds' lines as they come: the gap between the first lines of two rounds.
    const Clock::time_point start = Clock::now();
    const auto part = [&](Clock::time_point at) {
        const double share = std::chrono::duration<double>(at - start).count() / seconds;
        return std::clamp(int(share * 3), 0, 2);
    };
    std::mutex mutex;
    double longestGap[3] = {0, 0, 0};
    uint64_t roundsSeen = 0;
    std::thread reader([&] {
        FILE* lines = ::fdopen(out[0], "r");
        char line[4096];
        long lastRound = 0;
        Clock::time_point lastAt;
        while (std::fgets(line, sizeof line, lines)) {
            const char* round = std::strstr(line, "\"round\":");
            if (!round)
                continue;
            const long number = std::atol(round + 8);
            if (number == lastRound)
                continue;
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex);
            if (lastRound > 0) {
                double& longest = longestGap[part(now)];
                longest = std::max(longest, std::chrono::duration<double>(now - lastAt).count());
            }
            lastRound = number;
            lastAt = now;
            ++roundsSeen;
        }
        std::fclose(lines);
    });

    struct Figures {
        long rssKiB = 0, fds = 0;
        uintmax_t walBytes = 0;
    } figures[3];
    size_t scrapes = 0, failedScrapes = 0;
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_until(start + std::chrono::seconds(s));
        (Scrape() > 0 ? scrapes : failedScrapes)++;
        // Each part's figures as it ends.
        if (s == seconds / 3 || s == 2 * seconds / 3 || s == seconds) {
            const int p = s == seconds ? 2 : s == seconds / 3 ? 0 : 1;
            std::error_code error;
            figures[p] = {ResidentKiB(child), Descriptors(child),
                          std::filesystem::file_size(db + "-wal", error)};
        }
    }
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    reader.join();

    std::printf("%d lab hosts at 0.1 s for %d s, /metrics scraped each second (%zu answered, "
                "%zu not); %llu rounds seen (%.1f per second, 10 keep the pace)\n",
                kHosts, seconds, scrapes, failedScrapes,
                static_cast<unsigned long long>(roundsSeen), double(roundsSeen) / seconds);
    const char* names[3] = {"start", "middle", "end"};
    for (int p = 0; p < 3; ++p)
        std::printf("  %-6s  resident %6.1f MiB  descriptors %3ld  WAL %7.2f MiB  longest gap "
                    "between rounds %6.3f s\n",
                    names[p], double(figures[p].rssKiB) / 1024.0, figures[p].fds,
                    double(figures[p].walBytes) / (1024.0 * 1024.0), longestGap[p]);
    std::filesystem::remove_all(dir);
    return 0;
}

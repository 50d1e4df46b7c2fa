// Large WHOIS answers from the fake server on loopback, inside the lab: time from the query
// to the answer shown in the main window's results pane (offscreen), and the program's peak
// memory; beside the system whois client fetching the same answers. Prints figures only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HeapSettings.h"
#include "IdWhois.h"
#include "InputQuery.h"
#include "Lab.h"
#include "LabWhoisServer.h"
#include "LineMemo.h"
#include "sdMainForm.h"
#include "sdWHOIS.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of this process (user and system), which a busy machine changes less than wall time.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// Page faults of this process so far: on a virtual machine each can cost microseconds, and
// unlike times their count does not change with the machine's load.
long PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lines of a registry's answer, repeated up to `bytes`.
std::string Answer(size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    for (size_t i = 0; text.size() < bytes; ++i) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "Record %08zu: Registrar WHOIS Server: whois.example.net\r\n", i);
        text += line;
    }
    text.resize(bytes);
    return text;
}

// In a process of its own: the main window, one query, the figures on stdout.
int Child(long lines) {
    UseOwnPagesForLargeBlocks(); // as the program's start does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_whois_answer";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TsdMainForm form;
    form.show();
    QCoreApplication::processEvents();
    const long before = PeakRssKb();

    // The transfer alone, through a client set as the window's WHOIS command sets its own
    // (the window's options; the server the query leads to): what the rest costs is the pane's.
    const auto q0 = Clock::now();
    size_t received = 0;
    try {
        const WhoisOptions& options = form.RunState.whois;
        TIdWhois whois;
        whois.Port = options.port;
        whois.ConnectTimeout = options.connectTimeout;
        whois.ReadTimeout = options.readTimeout;
        whois.MaxReadBytes = options.maxReadBytes;
        whois.Host = WhoisServerForDomain("example.com");
        received = whois.Query("example.com").size();
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    const double transferMs = Ms(Clock::now() - q0);
    if (received == 0)
        return 1;

    InputQueryAnswers::Push(QStringLiteral("example.com"));
    const long faults0 = PageFaults();
    const double cpu0 = CpuMs();
    const auto t0 = Clock::now();
    form.RunHandler([&] { form.WhoIs1Click(); });
    while (form.CommandRunning()) // the query runs on the command thread
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const auto added = Clock::now();
    form.ResultsMemo->viewport()->repaint();
    const auto shown = Clock::now();
    const double cpuMs = CpuMs() - cpu0;
    const long faults = PageFaults() - faults0;
    if (form.ResultsMemo->LineCount() < lines) {
        std::printf("error: %d lines shown, %ld expected\n", form.ResultsMemo->LineCount(), lines);
        return 1;
    }
    std::printf("%.3f %.3f %.3f %.3f %ld %ld %ld\n", transferMs, Ms(added - t0), Ms(shown - t0),
                cpuMs, faults, before, PeakRssKb());
    return 0;
}

struct Run {
    double transferMs = 0, addedMs = 0, shownMs = 0, cpuMs = 0;
    long faults = 0;
    long beforeKb = 0, peakKb = 0;
};

bool RunChild(const char* self, long lines, Run& run) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string count = std::to_string(lines);
    char* argv[] = {const_cast<char*>(self), const_cast<char*>("--child"),
                    const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::printf("  window run failed: %s\n", out.c_str());
        return false;
    }
    return std::sscanf(out.c_str(), "%lf %lf %lf %lf %ld %ld %ld", &run.transferMs, &run.addedMs,
                       &run.shownMs, &run.cpuMs, &run.faults, &run.beforeKb, &run.peakKb) == 7;
}

// The system client: wall time and its peak memory.
bool RunWhois(Run& run) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("/usr/bin/whois"), const_cast<char*>("-h"),
                    const_cast<char*>("127.0.0.1"), const_cast<char*>("example.com"), nullptr};
    const auto t0 = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    run.shownMs = Ms(Clock::now() - t0);
    run.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    run.peakKb = usage.ru_maxrss;
    return WIFEXITED(status);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child")
        return Child(std::atol(argv[2]));
    if (!lab::InLab()) {
        std::printf("bench_whois_answer: run it inside the lab (tests/lab/run-in-lab.sh)\n");
        return 0;
    }
    std::printf("load average before the runs: %s",
                lab::Output("cut -d' ' -f1-3 /proc/loadavg").c_str());
    // The window runs start from the scratch folder: this program by its full path.
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0)
        return 1;
    self[selfLength] = '\0';
    const bool haveWhois = access("/usr/bin/whois", X_OK) == 0;
    lab::WriteHosts("127.0.0.1\tlocalhost\n127.0.0.1\twhois.verisign-grs.com\n");
    LabWhoisServer server("127.0.0.1");
    server.SetAfterLineMs(0);
    char scratch[] = "/tmp/sondrel-bench-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0)
        return 1;

    std::printf("WHOIS answer from the fake server on loopback, %d runs each (median):\n", kRuns);
    for (const size_t mb : {1, 10}) {
        const std::string answer = Answer(mb * 1000 * 1000);
        const long lines = long(std::count(answer.begin(), answer.end(), '\n'));
        server.Script({answer, LabWhoisReply::End::Close});
        std::vector<double> transfer, added, shown, cpu, faults, grown, peak, whoisMs, whoisCpu,
            whoisPeak;
        for (int i = 0; i < kRuns; ++i) {
            Run run;
            if (RunChild(self, lines, run)) {
                transfer.push_back(run.transferMs);
                cpu.push_back(run.cpuMs);
                faults.push_back(double(run.faults));
                added.push_back(run.addedMs);
                shown.push_back(run.shownMs);
                peak.push_back(double(run.peakKb) / 1024);
                grown.push_back(double(run.peakKb - run.beforeKb) / 1024);
            }
            Run w;
            if (haveWhois && RunWhois(w)) {
                whoisMs.push_back(w.shownMs);
                whoisCpu.push_back(w.cpuMs);
                whoisPeak.push_back(double(w.peakKb) / 1024);
            }
        }
        std::printf("%2zu MB (%ld lines)\n", mb, lines);
        std::printf(
            "  sondrel: query to answer in the pane %7.1f ms, painted %7.1f ms, CPU %.1f ms "
            "(transfer alone %.1f ms)\n",
            Median(added), Median(shown), Median(cpu), Median(transfer));
        std::printf("           peak RSS %6.1f MiB (+%.1f MiB for the query), %.0f page faults\n",
                    Median(peak), Median(grown), Median(faults));
        if (haveWhois)
            std::printf(
                "  whois -h 127.0.0.1 (to /dev/null): %.1f ms, CPU %.1f ms; peak RSS %.1f MiB\n",
                Median(whoisMs), Median(whoisCpu), Median(whoisPeak));
        else
            std::printf("  whois: not installed (package whois)\n");
    }
    rmdir(scratch);
    return 0;
}

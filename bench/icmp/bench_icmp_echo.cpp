// Echo exchanges against 127.0.0.1, back to back, beside the system's ping in the same run,
// then the same as a user with no rights, through sondrel-icmp-helper (program and helper
// CPU together), and a bare round trip between two processes for scale. Prints figures only;
// run it as root (for example through tests/lab/run-in-lab.sh).
#include <grp.h>
#include <poll.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchCpu.h"
#include "IdIcmpClient.h"
#include "RawSocketHelperClient.h"

namespace {

struct Figures {
    double seconds;
    double cpuSeconds;
};

// Echo requests to loopback with a wait of a second, counting the echo replies.
void AimAtLoopback(TIdIcmpClient& client, int& answered) {
    client.Host = "127.0.0.1";
    client.ReceiveTimeout = 1000;
    client.OnReply = [&answered](TComponent*, const TReplyStatus& r) {
        answered += r.ReplyKind == rkEcho;
    };
}

template <typename F> Figures Measure(int who, F&& body) {
    const double cpu0 = CpuSeconds(who);
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), CpuSeconds(who) - cpu0};
}

void Report(const char* name, int n, const Figures& f) {
    std::printf("%-10s %7d exchanges  %10.0f exchanges/s  %8.2f us CPU/exchange\n", name, n,
                n / f.seconds, f.cpuSeconds * 1e6 / n);
}

// A copy of the built helper with cap_net_raw+p, where user 65534 can run it and file
// capabilities work; empty when there is no such place.
std::string CapableHelperCopy() {
    for (const char* parent : {"/tmp", "/var/tmp"}) {
        std::string dir = std::string(parent) + "/sondrel-bench.XXXXXX";
        if (::mkdtemp(dir.data()) == nullptr)
            continue;
        ::chmod(dir.c_str(), 0755);
        struct statvfs vfs {};
        const std::string copy = dir + "/sondrel-icmp-helper";
        std::error_code error;
        std::filesystem::copy_file(SONDREL_HELPER_PATH, copy, error);
        cap_t caps = cap_from_text("cap_net_raw+p");
        const bool ok = !error && ::statvfs(dir.c_str(), &vfs) == 0 &&
                        (vfs.f_flag & ST_NOSUID) == 0 && ::chmod(copy.c_str(), 0755) == 0 &&
                        cap_set_file(copy.c_str(), caps) == 0;
        cap_free(caps);
        if (ok)
            return copy;
        std::filesystem::remove_all(dir, error);
    }
    return {};
}

// In a child that becomes user 65534 with no capability: n exchanges through the helper.
// Prints its line; returns the figures (program + helper CPU) through a pipe.
bool MeasureThroughHelper(int n, Figures& figures) {
    const std::string helper = CapableHelperCopy();
    if (helper.empty()) {
        std::printf("helper     (no folder where file capabilities work; not measured)\n");
        return false;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(3);
        RawSocketHelperClient::Instance().SetHelperPath(helper);
        TIdIcmpClient client;
        int answered = 0;
        AimAtLoopback(client, answered);
        client.Ping(); // starts the helper
        const pid_t helperPid = RawSocketHelperClient::Instance().HelperPid();
        const double helperCpu0 = ProcessCpuSeconds(helperPid);
        answered = 0;
        Figures f = Measure(RUSAGE_SELF, [&] {
            for (int i = 0; i < n; ++i)
                client.Ping();
        });
        const double helperCpu = ProcessCpuSeconds(helperPid) - helperCpu0;
        std::printf("  (through the helper: program %.2f us, helper %.2f us CPU/exchange)\n",
                    f.cpuSeconds * 1e6 / n, helperCpu * 1e6 / n);
        f.cpuSeconds += helperCpu;
        if (answered != n)
            std::printf("  (only %d of %d answered through the helper)\n", answered, n);
        std::fflush(stdout);
        const bool written = ::write(pipeFds[1], &f, sizeof f) == ssize_t(sizeof f);
        _exit(written ? 0 : 4);
    }
    ::close(pipeFds[1]);
    const bool read = ::read(pipeFds[0], &figures, sizeof figures) == ssize_t(sizeof figures);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(helper).parent_path(), error);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The least any proxy adds: one request and one answer between two processes over a socket
// pair, each side sleeping in poll until the other has written, as the program and the helper
// do. CPU of both sides together.
Figures MeasureBareRoundTrip(int n) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {0, 0};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        char message[64];
        for (;;) {
            pollfd p{pair[1], POLLIN, 0};
            ::poll(&p, 1, -1);
            const ssize_t got = ::recv(pair[1], message, sizeof message, 0);
            if (got <= 0 || ::send(pair[1], message, size_t(got), MSG_NOSIGNAL) != got)
                _exit(0);
        }
    }
    ::close(pair[1]);
    char message[20] = {};
    Figures f = Measure(RUSAGE_SELF, [&] {
        for (int i = 0; i < n; ++i) {
            ::send(pair[0], message, sizeof message, 0);
            pollfd p{pair[0], POLLIN, 0};
            ::poll(&p, 1, -1);
            ::recv(pair[0], message, sizeof message, 0);
        }
    });
    ::close(pair[0]);
    rusage childUsage{};
    ::wait4(child, nullptr, 0, &childUsage);
    f.cpuSeconds += CpuSeconds(childUsage);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;

    TIdIcmpClient client;
    int answered = 0;
    AimAtLoopback(client, answered);

    // Both sides take turns in rounds, so that a change in the machine's load during the run
    // weighs on both alike.
    constexpr int kRounds = 4;
    const int perRound = (n + kRounds - 1) / kRounds;
    const std::string command =
        "ping -q -i 0 -c " + std::to_string(perRound) + " 127.0.0.1 >/dev/null";
    Figures own{0, 0}, system{0, 0};
    for (int round = 0; round < kRounds; ++round) {
        const Figures o = Measure(RUSAGE_SELF, [&] {
            for (int i = 0; i < perRound; ++i)
                client.Ping();
        });
        const Figures p = Measure(RUSAGE_CHILDREN, [&] {
            const int rc = std::system(command.c_str());
            if (rc != 0)
                std::printf("  (system ping exited with %d)\n", rc);
        });
        own.seconds += o.seconds, own.cpuSeconds += o.cpuSeconds;
        system.seconds += p.seconds, system.cpuSeconds += p.cpuSeconds;
    }
    const int total = perRound * kRounds;
    Report("sondrel", total, own);
    if (answered != total)
        std::printf("  (only %d of %d answered)\n", answered, total);
    Report("ping", total, system);
    std::printf("ratio sondrel/ping: %.2f x time per exchange, %.2f x CPU per exchange "
                "(root path); target <= 2.0 x CPU\n",
                own.seconds / system.seconds, own.cpuSeconds / system.cpuSeconds);

    Figures helper{};
    if (MeasureThroughHelper(n, helper)) {
        Report("helper", n, helper);
        std::printf("ratio helper/root: %.2f x time per exchange, %.2f x CPU per exchange "
                    "(program + helper, as user 65534); target <= 2.0 x CPU\n",
                    (helper.seconds / n) / (own.seconds / total),
                    (helper.cpuSeconds / n) / (own.cpuSeconds / total));
        const Figures floor = MeasureBareRoundTrip(n);
        Report("roundtrip", n, floor);
        std::printf("  (a bare round trip between two processes, no ICMP: the least a proxy adds "
                    "to the root path, %.2f x its CPU)\n",
                    (floor.cpuSeconds / n) / (own.cpuSeconds / total));
    }
    return 0;
}

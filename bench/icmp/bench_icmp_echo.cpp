// Echo exchanges against 127.0.0.1, back to back, beside the system's ping in the same run.
// Prints figures only; run it as root (for example through tests/lab/run-in-lab.sh).
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "IdAntiFreeze.h"
#include "IdIcmpClient.h"

namespace {

struct Figures {
    double seconds;
    double cpuSeconds;
};

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;

    TIdAntiFreeze antiFreeze;
    antiFreeze.OnProcess = [] {};
    TIdIcmpClient client;
    client.Host = "127.0.0.1";
    client.ReceiveTimeout = 1000;
    int answered = 0;
    client.OnReply = [&](TComponent*, const TReplyStatus& r) { answered += r.ReplyKind == rkEcho; };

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
    return 0;
}

// The history file's size for 100 hosts pinged every second for a day, kept as the monitor
// keeps it (each round one Append, Maintain every minute), then the time to read 7 days of
// minute roll-ups for 10 hosts. Synthetic samples in a fresh folder under /tmp; prints figures
// only.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "HistoryStore.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kStart = 1'765'000'020'000; // a minute's start
// Times are in milliseconds, so kDay / kSecond is 86,400 rounds for the one-second fill.
constexpr int64_t kSecond = 1000, kMinute = 60'000, kDay = 86'400'000;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A missing or unreadable file counts as 0 MiB rather than stopping the run.
double MiB(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0.0 : double(size) / (1024.0 * 1024.0);
}

int64_t Pragma(const fs::path& db, const char* pragma) {
    sqlite3* handle = nullptr;
    int64_t value = -1;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, pragma, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return value;
}

// `hosts` hosts for `span` ms of rounds every `step` ms: latency around a host's own base with
// jitter, 1% lost.
void Fill(HistoryStore& store, int hosts, int64_t span, int64_t step) {
    // A fixed seed gives the same samples on every run, so sizes and times compare across runs.
    std::mt19937 random(42);
    std::normal_distribution<double> jitter(0.0, 2.0);
    std::uniform_int_distribution<int> loss(0, 99);
    std::vector<HistoryRow> round(static_cast<size_t>(hosts));
    for (int h = 0; h < hosts; ++h) {
        round[size_t(h)].host = "host-" + std::to_string(h) + ".example.net";
        round[size_t(h)].address = "198.51.100." + std::to_string(h + 1);
    }
    for (int64_t t = kStart; t < kStart + span; t += step) {
        for (int h = 0; h < hosts; ++h) {
            HistoryRow& row = round[size_t(h)];
            // For example, host 5 in the round at kStart + 2 s gets kStart + 2015.
            row.timeMs = t + h * 3; // the sends of a round are a few ms apart
            // loss draws 0..99, so one draw in 100 marks the sample lost, which leaves rttMs
            // empty.
            row.lost = loss(random) == 0 ? 1 : 0;
            row.rttMs.reset();
            // Host h's base latency is 5 + 0.7h ms (host 10: 12 ms), with a 2 ms jitter spread;
            // the 0.05 floor keeps samples positive.
            if (!row.lost)
                row.rttMs = std::max(0.05, 5.0 + h * 0.7 + jitter(random));
        }
        store.Append(round);
        // Maintain runs on each round that starts a minute: with 1 s steps every 60th round, with
        // 10 s steps every 6th.
        if ((t - kStart) % kMinute == 0)
            store.Maintain(t);
    }
    store.Maintain(kStart + span);
}

} // namespace

int main() {
    char pattern[] = "/tmp/sondrel-bench-history-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path folder = pattern;

    const fs::path day = folder / "day.db";
    {
        HistoryStore store({day.string()});
        if (!store.Persistent()) {
            std::printf("cannot use %s: %s\n", day.c_str(), store.Problem().c_str());
            return 1;
        }
        const auto start = Clock::now();
        Fill(store, 100, kDay, kSecond);
        const double took = Seconds(start);
        std::printf("100 hosts x 1 day at 1 s (%lld samples, raw kept %d min): filled in %.1f s "
                    "(%.0f rounds/s)\n",
                    100LL * (kDay / kSecond), store.GetOptions().rawKeepMinutes, took,
                    double(kDay / kSecond) / took);
        std::printf("  while open: file %.2f MiB, WAL %.2f MiB\n", MiB(day),
                    MiB(fs::path(day.string() + "-wal")));
    }
    // Read after the store has closed; freelist_count shows pages left free inside the file.
    std::printf("database size per 100 host-days after roll-up: %.2f MiB (limit 20 MiB); "
                "%lld pages of %lld bytes, %lld free\n",
                MiB(day), (long long)Pragma(day, "PRAGMA page_count"),
                (long long)Pragma(day, "PRAGMA page_size"),
                (long long)Pragma(day, "PRAGMA freelist_count"));

    const fs::path week = folder / "week.db";
    {
        // Filled and closed in its own block, then reopened below so the reads run against a store
        // opened afresh.
        HistoryStore store({week.string()});
        // 10 hosts for 7 days at 10 s steps is 60,480 rounds.
        Fill(store, 10, 7 * kDay, 10 * kSecond);
    }
    {
        HistoryStore store({week.string()});
        const int64_t end = kStart + 7 * kDay;
        std::vector<double> runs;
        size_t rows = 0;
        // Seven timed passes; rows is reset each pass so the printed count is one pass's total.
        for (int run = 0; run < 7; ++run) {
            const auto start = Clock::now();
            rows = 0;
            for (int h = 0; h < 10; ++h)
                rows +=
                    store.Read("host-" + std::to_string(h) + ".example.net", end - 7 * kDay, end)
                        .size();
            runs.push_back(Seconds(start) * 1000.0);
        }
        std::sort(runs.begin(), runs.end());
        // After sorting, runs[3] is the median of seven and front() the fastest.
        std::printf("read 7 days x 10 hosts of minute roll-ups (%zu rows): median %.1f ms, best "
                    "%.1f ms of %zu runs\n",
                    rows, runs[runs.size() / 2], runs.front(), runs.size());
    }
    // Removes both databases and any files the stores left beside them.
    fs::remove_all(folder);
    return 0;
}

// A writer process for the persistence tests: appends ROUNDS rounds (0: until killed) of one
// sample for each of HOSTS hosts named PREFIX-0.., one second apart in sample time, and says
// "committed N" once round N has been appended; maintains every 60 rounds as the monitor does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HistoryStore.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: history_writer DB PREFIX ROUNDS [HOSTS]\n");
        return 2;
    }
    HistoryStore store({argv[1]});
    if (!store.Persistent()) {
        std::fprintf(stderr, "%s\n", store.Problem().c_str());
        return 3;
    }
    const std::string prefix = argv[2];
    const long rounds = std::atol(argv[3]);
    const int hosts = argc > 4 ? std::atoi(argv[4]) : 1;
    constexpr int64_t kStart = 1'765'000'020'000;
    for (long round = 0; rounds == 0 || round < rounds; ++round) {
        std::vector<HistoryRow> rows;
        for (int h = 0; h < hosts; ++h) {
            HistoryRow row;
            row.host = prefix + "-" + std::to_string(h);
            row.address = "198.51.100." + std::to_string(h % 250 + 1);
            row.timeMs = kStart + round * 1000;
            if (round % 17 == 5)
                row.lost = 1;
            else
                row.rttMs = double(round % 50) + 0.25;
            rows.push_back(row);
        }
        store.Append(rows);
        if (round % 60 == 59)
            store.Maintain(kStart + round * 1000);
        if (!store.Persistent()) {
            std::fprintf(stderr, "%s\n", store.Problem().c_str());
            return 3;
        }
        std::printf("committed %ld\n", round);
        std::fflush(stdout);
    }
    return 0;
}

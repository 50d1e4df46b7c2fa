// sondrel-cli history: its formats over a file a store wrote, and its
// exit statuses for no rows, a missing or foreign file and usage errors.
#include <gtest/gtest.h>

#include <malloc.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "ConsoleHistory.h"
#include "ConsoleMain.h"
#include "HistoryStore.h"

namespace fs = std::filesystem;

// The heap this test binary uses, and its peak since the last Reset: what `history` holds at
// once while it prints.
namespace heap {
// inUse is the bytes now held through the replaced global new, counted by malloc_usable_size and
// so possibly more than was asked for; peak is the highest inUse reached since the last Reset.
std::atomic<long long> inUse{0}, peak{0};
// Lowering peak to the present inUse lets a caller take inUse as its baseline right after, so that
// peak minus that baseline is only what was added during the measured run.
void Reset() {
    peak = inUse.load();
}
void Count(void* block, long long sign) {
    if (!block)
        return;
    // sign is 1 from operator new and -1 from operator delete, and both sides measure the same
    // block with malloc_usable_size, so each block adds and later removes the same amount; a null
    // block from delete of nullptr changes nothing.
    const long long now = inUse += sign * (long long)(::malloc_usable_size(block));
    // On failure compare_exchange_weak reloads seen with the current peak, so the loop ends once
    // the store succeeds or another thread has already raised peak to at least now.
    for (long long seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
}
} // namespace heap

// Every allocation in this binary, including those made by RunConsole and the history code, passes
// through here and is counted; a size of 0 is asked as 1 so that malloc never answers null for an
// empty request and a bad_alloc is thrown only when memory really runs out.
void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    heap::Count(block, 1);
    return block;
}
// The array and sized forms only forward to the plain forms, so each block is counted exactly
// once; the sized deletes drop their size because the count comes from malloc_usable_size.
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* block) noexcept {
    heap::Count(block, -1);
    std::free(block);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

// Each test gets a fresh temporary folder with a history file of 18 samples of host "gw,1",
// written by a store that is closed before the test runs the command.
class ConsoleHistoryRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X characters in place, so pattern holds the folder's name once it
        // returns.
        char pattern[] = "/tmp/sondrel-cli-history-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        db_ = (folder_ / "monitor.db").string();
        now_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
        // The store lives only until SetUp returns, so its destructor closes the file before any
        // test reads it through RunConsole.
        HistoryStore store({db_});
        ASSERT_TRUE(store.Persistent()) << store.Problem();
        // The last 3 minutes, one sample per 10 s, every third lost; and a day-old one.
        for (int64_t t = now_ - 180'000; t < now_; t += 10'000) {
            HistoryRow row;
            row.host = "gw,1";
            row.address = "198.51.100.1";
            row.timeMs = t;
            // (t - now_) / 10'000 goes from -18 to -1, and the multiples of 3 among these (-18,
            // -15, -12, -9, -6, -3) are the lost ones: 6 lost and 12 with 2.5 ms.
            if ((t - now_) / 10'000 % 3 != 0)
                row.rttMs = 2.5;
            else
                row.lost = 1;
            store.Append({row});
        }
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Both streams are emptied first, so every check sees only the output of this one call.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return RunConsole(args, out_, err_);
    }
    fs::path folder_;
    std::string db_;
    int64_t now_ = 0;
    std::ostringstream out_, err_;
};

TEST_F(ConsoleHistoryRun, PrintsSamplesOrMinutesInEachFormat) {
    // JSON output is one object per line; span_s 0 marks a raw sample, and a lost sample has a
    // null rtt_ms, which is how lost is counted here.
    ASSERT_EQ(Run({"history", "gw,1", "--since", "1h", "--db", db_, "--json"}), kExitAnswered)
        << err_.str();
    std::istringstream lines(out_.str());
    int samples = 0, lost = 0;
    for (std::string line; std::getline(lines, line); ++samples) {
        const auto object = nlohmann::json::parse(line);
        EXPECT_EQ(object["host"], "gw,1");
        EXPECT_EQ(object["span_s"], 0);
        lost += object["rtt_ms"].is_null();
    }
    EXPECT_EQ(samples, 18);
    EXPECT_EQ(lost, 6);

    // Options may come before or after the host, in both "--opt value" and "--opt=value" form;
    // rfind from position 0 returning 0 is a starts-with test of the header and of the first row,
    // whose host is quoted because it holds a comma.
    ASSERT_EQ(Run({"history", "--db=" + db_, "gw,1", "--csv", "--since=2m"}), kExitAnswered);
    EXPECT_EQ(out_.str().rfind("host,address,time,span_s,sent,lost,rtt_ms,min_ms,max_ms,"
                               "stddev_ms\n\"gw,1\",198.51.100.1,",
                               0),
              0u)
        << out_.str();

    // A day is more than the samples are kept: minute roll-ups, as a table.
    ASSERT_EQ(Run({"history", "gw,1", "--since", "24h", "--db", db_}), kExitAnswered);
    EXPECT_NE(out_.str().find(" minutes\n"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("Stddev ms"), std::string::npos);
    // Every sample has 2.5 ms, so each minute's average is printed with three decimals.
    EXPECT_NE(out_.str().find("2.500"), std::string::npos);

    // An --until before anything was kept: no rows.
    EXPECT_EQ(Run({"history", "gw,1", "--until", std::to_string(now_ / 1000 - 3600), "--db", db_}),
              kExitNoAnswer);
    // --until is in seconds here: an hour before now_, which is before the oldest sample three
    // minutes back, so stdout stays empty and the message goes to stderr.
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("no history of gw,1"), std::string::npos) << err_.str();
    // A host with no rows at all gives the same status as an empty range.
    EXPECT_EQ(Run({"history", "other", "--db", db_}), kExitNoAnswer);
}

TEST_F(ConsoleHistoryRun, EndsWithTheHostsFiguresOrPrintsOnlyThem) {
    // 6 of 18 lost is 33.3 %, and since every answered sample is 2.5 ms, last, average, minimum
    // and maximum are all 2.500 and jitter is 0.
    const std::string figures = "Sent 18, lost 6 (33.3 % loss); last 2.500 ms, average 2.500 ms, "
                                "minimum 2.500 ms, maximum 2.500 ms, jitter 0.000 ms\n";
    ASSERT_EQ(Run({"history", "gw,1", "--since", "1h", "--db", db_}), kExitAnswered) << err_.str();
    // The table's last row ends in its 2.500, and the figures line follows it directly.
    EXPECT_TRUE(out_.str().ends_with("2.500\n" + figures)) << out_.str();

    ASSERT_EQ(Run({"history", "gw,1", "--summary", "--db", db_}), kExitAnswered);
    EXPECT_EQ(out_.str(), figures);

    ASSERT_EQ(Run({"history", "gw,1", "--summary", "--json", "--db", db_}), kExitAnswered);
    const std::string object = out_.str();
    // The JSON summary is exactly one object on one line.
    ASSERT_EQ(std::count(object.begin(), object.end(), '\n'), 1) << object;
    const auto summary = nlohmann::json::parse(object);
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["host"], "gw,1");
    EXPECT_EQ(summary["sent"], 18);
    EXPECT_EQ(summary["lost"], 6);
    EXPECT_EQ(summary["avg_ms"], 2.5);

    // A CSV summary is refused as a usage error; a host without rows leaves stdout empty.
    EXPECT_EQ(Run({"history", "gw,1", "--summary", "--csv", "--db", db_}), kExitUsageError);
    EXPECT_EQ(Run({"history", "other", "--summary", "--db", db_}), kExitNoAnswer);
    EXPECT_EQ(out_.str(), "");
}

TEST_F(ConsoleHistoryRun, MissingOrForeignFileIsOneLineAndLeftAlone) {
    // The folder "none" does not exist, so neither does the file.
    const std::string missing = (folder_ / "none" / "monitor.db").string();
    std::ofstream(folder_ / "notes.db") << "not a database at all, just some text to be kept";
    for (const std::string& file : {missing, (folder_ / "notes.db").string()}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Run({"history", "gw,1", "--db", file}), kExitNoAnswer);
        EXPECT_EQ(out_.str(), "");
        const std::string line = err_.str();
        EXPECT_NE(line.find(file), std::string::npos) << line;
        // The message is exactly one line: its only newline is its last character.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
    EXPECT_FALSE(fs::exists(folder_ / "none")); // a reader makes nothing
}

TEST_F(ConsoleHistoryRun, UsageErrors) {
    // No host, two hosts, an unknown unit, a time that is not a number, two formats, --db without
    // its value, and an option history is expected to reject: each must give the usage error and
    // the usage text.
    const std::vector<std::vector<std::string>> cases = {
        {"history"},
        {"history", "a", "b"},
        {"history", "gw", "--since", "1y"},
        {"history", "gw", "--until", "noon"},
        {"history", "gw", "--json", "--csv"},
        {"history", "gw", "--db"},
        {"history", "gw", "--count", "3"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), kExitUsageError) << args.back();
        EXPECT_NE(err_.str().find("Usage: sondrel-cli history"), std::string::npos);
    }
    // --help succeeds and writes its text to stdout, not stderr.
    EXPECT_EQ(Run({"--help"}), kExitAnswered);
    EXPECT_NE(out_.str().find("sondrel-cli history HOST"), std::string::npos);
}

// Printed as it is read: a long history never sits in memory whole, in any format.
TEST_F(ConsoleHistoryRun, StreamsRowsInBoundedMemory) {
    // Rows are 9 ms apart: 200 000 of them span 1 799 991 ms, from now_ minus 1 900 000 up to now_
    // minus 100 009, all inside --since 1h.
    constexpr int kRows = 200'000; // 30 minutes at 10 ms
    {
        // The store is closed at the end of this block, before the command opens the file.
        HistoryStore store({db_});
        std::vector<HistoryRow> rows;
        for (int i = 0; i < kRows; ++i) {
            HistoryRow& row = rows.emplace_back();
            row.host = "many";
            row.address = "198.51.100.2";
            row.timeMs = now_ - 1'900'000 + i * 9;
            row.rttMs = 1.0 + i % 7;
        }
        store.Append(rows);
    }
    // Discard counts the bytes written and keeps none, so the output itself never adds to the heap
    // being measured.
    struct Discard : std::streambuf {
        long long bytes = 0;
        std::streamsize xsputn(const char*, std::streamsize n) override {
            bytes += n;
            return n;
        }
        int overflow(int c) override {
            ++bytes;
            return c;
        }
    };
    for (const char* format : {"--csv", "--json", "--table"}) {
        SCOPED_TRACE(format);
        Discard sink;
        std::ostream out(&sink);
        std::vector<std::string> args = {"history", "many", "--since", "1h", "--db", db_};
        // The table is the default format and has no flag of its own.
        if (std::string(format) != "--table")
            args.push_back(format);
        // The baseline is taken right before the run, so peak minus before is just what the
        // command held at its highest.
        heap::Reset();
        const long long before = heap::inUse;
        ASSERT_EQ(RunConsole(args, out, err_), kExitAnswered) << err_.str();
        // More than 20 bytes per row on average shows every row really was printed.
        EXPECT_GT(sink.bytes, kRows * 20LL);
        // A vector of the rows alone would be over 20 MB; the connection's cache is 2 MB.
        EXPECT_LT(heap::peak - before, 8LL << 20) << "held " << (heap::peak - before) << " bytes";
    }
}

} // namespace

// The history file as real processes use it: read back by another process, a writer killed in
// the middle of its writes, two writers at once, and places the store cannot write (a folder
// another user owns, a full disk), where it goes on in memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "HistoryStore.h"
#include "Lab.h"
#include "LabUser.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kStart = 1'765'000'020'000; // history_writer's first round
constexpr int64_t kDay = 86'400'000;

// A history_writer running with its output on a pipe.
class Writer {
public:
    Writer(const fs::path& db, const std::string& prefix, long rounds, int hosts = 1) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const std::string count = std::to_string(rounds), many = std::to_string(hosts);
            ::execl(HISTORY_WRITER, HISTORY_WRITER, db.c_str(), prefix.c_str(), count.c_str(),
                    many.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~Writer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
        if (output_)
            std::fclose(output_);
    }
    // The round of the next "committed N" line, or -1 at the end of the output.
    long NextCommitted() {
        long round = -1;
        return output_ && std::fscanf(output_, "committed %ld\n", &round) == 1 ? round : -1;
    }
    // The last round it said it committed, reading to the end of its output.
    long LastCommitted() {
        long last = -1;
        for (long round; (round = NextCommitted()) >= 0;)
            last = round;
        return last;
    }
    void Kill() { ::kill(pid_, SIGKILL); }
    int Wait() {
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

std::string IntegrityCheck(const fs::path& db) {
    sqlite3* handle = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr);
        result.clear();
        while (sqlite3_step(stmt) == SQLITE_ROW)
            result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return result;
}

size_t Samples(const HistoryStore& store, const std::string& host) {
    return store.Read(host, kStart, kStart + kDay, HistoryStore::Resolution::Samples).size();
}

class HistoryLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sondrel-history-lab-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        db_ = folder_ / "monitor.db";
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_, db_;
};

TEST_F(HistoryLabTest, AnotherProcessReadsWhatAnEndedWriterKept) {
    Writer writer(db_, "gw", 150, 3);
    EXPECT_EQ(writer.LastCommitted(), 149);
    EXPECT_EQ(writer.Wait(), 0);

    HistoryStore store({db_.string()});
    ASSERT_TRUE(store.Persistent()) << store.Problem();
    const auto rows = store.Read("gw-2", kStart, kStart + 149'000);
    ASSERT_EQ(rows.size(), 150u); // within the raw window: every sample
    EXPECT_EQ(rows[7].address, "198.51.100.3");
    EXPECT_EQ(rows[7].rttMs, 7.25);
    EXPECT_EQ(rows[5].lost, 1);
    // The two minutes the writer rolled up, and the third still running, as minutes.
    const auto minutes =
        store.Read("gw-0", kStart, kStart + 149'000, HistoryStore::Resolution::Minutes);
    ASSERT_EQ(minutes.size(), 3u);
    int sent = 0;
    for (const auto& m : minutes)
        sent += m.sent;
    EXPECT_EQ(sent, 150);
}

// Killed at some moment of a stream of commits: the file is whole and every round the writer
// reported is there. Each kill lands at a different place of the writes.
TEST_F(HistoryLabTest, KillNineInTheMiddleOfWritesLeavesTheFileWhole) {
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        const std::string prefix = "run" + std::to_string(kill);
        Writer writer(db_, prefix, 0, 20);
        long reported = -1;
        while (reported < 100 + kill * 37 && (reported = writer.NextCommitted()) >= 0) {
        }
        ASSERT_GE(reported, 100);
        writer.Kill();
        reported = std::max(reported, writer.LastCommitted()); // said before it died
        writer.Wait();

        EXPECT_EQ(IntegrityCheck(db_), "ok");
        HistoryStore store({db_.string()});
        ASSERT_TRUE(store.Persistent()) << store.Problem();
        for (const std::string& host : {prefix + "-0", prefix + "-19"}) {
            const auto minutes =
                store.Read(host, kStart, kStart + kDay, HistoryStore::Resolution::Minutes);
            long sent = 0;
            for (const auto& m : minutes)
                sent += m.sent;
            // Every reported round, and at most the one it had committed but not yet reported.
            EXPECT_GE(sent, reported + 1);
            EXPECT_LE(sent, reported + 2);
        }
    }
}

// Two writers started together on a file neither has made yet (both make it, one wins), then
// writing and maintaining the same minutes side by side. A few fresh files: making it is a race.
TEST_F(HistoryLabTest, TwoWritersAtOnceBothKeptAndTheFileWhole) {
    const long rounds = 240;
    for (int file = 0; file < 4; ++file) {
        SCOPED_TRACE(file);
        const fs::path db = folder_ / ("shared" + std::to_string(file) + ".db");
        Writer first(db, "one", rounds, 10);
        Writer second(db, "two", rounds, 10);
        EXPECT_EQ(first.LastCommitted(), rounds - 1);
        EXPECT_EQ(second.LastCommitted(), rounds - 1);
        EXPECT_EQ(first.Wait(), 0);
        EXPECT_EQ(second.Wait(), 0);

        EXPECT_EQ(IntegrityCheck(db), "ok");
        HistoryStore store({db.string()});
        ASSERT_TRUE(store.Persistent()) << store.Problem();
        for (const char* host : {"one-0", "one-9", "two-0", "two-9"}) {
            SCOPED_TRACE(host);
            EXPECT_EQ(Samples(store, host), size_t(rounds));
            // Both processes maintained the same minutes: each one once, and complete.
            const auto minutes =
                store.Read(host, kStart, kStart + rounds * 1000, HistoryStore::Resolution::Minutes);
            ASSERT_EQ(minutes.size(), 4u);
            for (const auto& m : minutes)
                EXPECT_EQ(m.sent, 60);
        }
    }
}

// A data folder the user may not write: one line, and monitoring goes on in memory.
TEST_F(HistoryLabTest, ReadOnlyDataFolderGivesOneLineAndMemory) {
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0); // root's: nobody may read, not write
    const lab::LabUser nobody;
    const int status = lab::RunAsUser(nobody, [&]() {
        for (const fs::path& path : {folder_ / "monitor.db", folder_ / "sub/monitor.db"}) {
            HistoryStore store({path.string()});
            const std::string problem = store.Problem();
            if (store.Persistent() || problem.find("cannot be") == std::string::npos ||
                problem.find(folder_.string()) == std::string::npos ||
                problem.find('\n') != std::string::npos)
                return 10;
            HistoryRow row;
            row.host = "gw";
            row.timeMs = kStart;
            row.rttMs = 1.0;
            store.Append({row});
            store.SaveMonitoredHosts({"gw"});
            if (store.Read("gw", kStart, kStart).size() != 1 || store.MonitoredHosts().size() != 1)
                return 11;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(db_));
}

// The disk fills while monitoring: one line, the round that did not fit, every one after it and
// the monitored hosts are kept in memory, and the file stays whole.
TEST_F(HistoryLabTest, FullDiskGoesOnInMemory) {
    const fs::path disk = folder_ / "disk";
    fs::create_directory(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k"), 0);
    const fs::path db = disk / "monitor.db";
    int64_t switched = -1;
    {
        HistoryStore store({db.string()});
        ASSERT_TRUE(store.Persistent()) << store.Problem();
        store.SaveMonitoredHosts({"host-with-a-long-name-0"});
        for (int64_t round = 0; round < 2000 && switched < 0; ++round) {
            std::vector<HistoryRow> rows;
            for (int h = 0; h < 50; ++h) {
                HistoryRow row;
                row.host = "host-with-a-long-name-" + std::to_string(h);
                row.address = "198.51.100." + std::to_string(h + 1);
                row.timeMs = kStart + round * 1000;
                row.rttMs = 3.0;
                rows.push_back(row);
            }
            store.Append(rows);
            if (!store.Persistent())
                switched = round;
        }
        ASSERT_GE(switched, 0) << "the disk never filled";
        EXPECT_NE(store.Problem().find("is full"), std::string::npos) << store.Problem();
        HistoryRow later;
        later.host = "host-with-a-long-name-0";
        later.timeMs = kStart + (switched + 1) * 1000;
        later.rttMs = 4.0;
        store.Append({later});
        const auto rows = store.Read(later.host, kStart + switched * 1000, later.timeMs);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].rttMs, 4.0);
        EXPECT_EQ(store.MonitoredHosts(), std::vector<std::string>{later.host}); // carried over
    }
    EXPECT_EQ(IntegrityCheck(db), "ok");
    ::umount2(disk.c_str(), MNT_DETACH);
}

} // namespace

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
#include <fstream>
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

size_t FileSamples(const fs::path& db, const std::string& host) {
    sqlite3* handle = nullptr;
    size_t count = 0;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(handle,
                           "SELECT count(*) FROM samples JOIN hosts ON hosts.id = host_id "
                           "WHERE hosts.host = ?1",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, host.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            count = size_t(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(handle);
    return count;
}

std::vector<HistoryRow> Round(const std::string& prefix, int64_t round, int hosts) {
    std::vector<HistoryRow> rows;
    for (int h = 0; h < hosts; ++h) {
        HistoryRow row;
        row.host = prefix + "-" + std::to_string(h);
        row.address = "198.51.100." + std::to_string(h + 1);
        row.timeMs = kStart + round * 1000;
        row.rttMs = 3.0;
        rows.push_back(row);
    }
    return rows;
}

// Two stores on one file in this process while another process writes and closes: the other
// process must not take itself for the last one (this process's locks stay), so the -wal stays
// and neither its rows nor ours are lost when this process writes on and closes.
TEST_F(HistoryLabTest, TwoStoresInOneProcessAndAnotherClosingLoseNoRow) {
    {
        HistoryStore first({db_.string()});
        ASSERT_TRUE(first.Persistent()) << first.Problem();
        for (int64_t round = 0; round < 20; ++round)
            first.Append(Round("here", round, 2));
        HistoryStore second({db_.string()}); // the window's reader beside its monitor
        ASSERT_TRUE(second.Persistent()) << second.Problem();
        EXPECT_EQ(Samples(second, "here-0"), 20u);

        Writer other(db_, "there", 40, 2);
        EXPECT_EQ(other.LastCommitted(), 39);
        EXPECT_EQ(other.Wait(), 0);
        EXPECT_TRUE(fs::exists(db_.string() + "-wal")) << "removed under a live connection";

        for (int64_t round = 20; round < 60; ++round)
            first.Append(Round("here", round, 2));
        EXPECT_EQ(Samples(second, "there-1"), 40u);
    }
    EXPECT_EQ(IntegrityCheck(db_), "ok");
    EXPECT_EQ(FileSamples(db_, "here-0"), 60u);
    EXPECT_EQ(FileSamples(db_, "there-0"), 40u);
    EXPECT_EQ(FileSamples(db_, "there-1"), 40u);
}

// A link above the file (~/data -> elsewhere) is followed; one in its own place never is.
TEST_F(HistoryLabTest, LinkedParentFolderIsFollowed) {
    fs::create_directory(folder_ / "real");
    ::chmod((folder_ / "real").c_str(), 0700);
    fs::create_directory_symlink(folder_ / "real", folder_ / "linked");
    {
        HistoryStore store({(folder_ / "linked/sub/monitor.db").string()});
        ASSERT_TRUE(store.Persistent()) << store.Problem();
        store.Append(Round("gw", 0, 1));
    }
    EXPECT_EQ(FileSamples(folder_ / "real/sub/monitor.db", "gw-0"), 1u);
    HistoryStore::Options reader{(folder_ / "linked/sub/monitor.db").string()};
    reader.readOnly = true;
    HistoryStore read(reader);
    ASSERT_TRUE(read.Persistent()) << read.Problem();
    EXPECT_EQ(Samples(read, "gw-0"), 1u);
}

// A folder that others may write, or another user's -wal and -shm laid out beforehand: one
// line, history in memory, and nothing of theirs is used or changed.
TEST_F(HistoryLabTest, FolderOthersCanWriteAndForeignWalAreRefused) {
    const fs::path open = folder_ / "open";
    fs::create_directory(open);
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    {
        HistoryStore store({(open / "monitor.db").string()});
        EXPECT_FALSE(store.Persistent());
        EXPECT_NE(store.Problem().find("others"), std::string::npos) << store.Problem();
        EXPECT_EQ(store.Problem().find('\n'), std::string::npos);
        store.Append(Round("gw", 0, 1));
        EXPECT_EQ(Samples(store, "gw-0"), 1u);
    }
    EXPECT_FALSE(fs::exists(open / "monitor.db"));

    const fs::path mine = folder_ / "mine";
    fs::create_directory(mine);
    ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
    for (const char* suffix : {"-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        const fs::path planted = mine / (std::string("monitor.db") + suffix);
        std::ofstream(planted) << "";
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        {
            HistoryStore store({(mine / "monitor.db").string()});
            EXPECT_FALSE(store.Persistent());
            EXPECT_NE(store.Problem().find(planted.string()), std::string::npos) << store.Problem();
        }
        EXPECT_EQ(fs::file_size(planted), 0u);
        fs::remove(planted);
    }
}

// The disk fills while monitoring: one line, the rows wait in memory, and once space is back
// they and every later one reach the file.
TEST_F(HistoryLabTest, FullDiskThatFreesResumesWritingTheHeldRows) {
    const fs::path disk = folder_ / "disk";
    fs::create_directory(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=512k,mode=0700"), 0);
    const fs::path db = disk / "monitor.db";
    const fs::path filler = disk / "filler";
    int64_t round = 0;
    {
        HistoryStore store({db.string()});
        ASSERT_TRUE(store.Persistent()) << store.Problem();
        store.Append(Round("gw", round++, 20));
        {
            std::ofstream fill(filler, std::ios::binary);
            const std::string block(4096, 'x');
            while (fill.write(block.data(), std::streamsize(block.size())) && fill.flush()) {
            }
        }
        bool full = false;
        for (int i = 0; i < 400 && !full; ++i) {
            store.Append(Round("gw", round++, 20));
            full = store.Problem().find("is full") != std::string::npos;
        }
        ASSERT_TRUE(full) << "the disk never filled: " << store.Problem();
        for (int i = 0; i < 5; ++i)
            store.Append(Round("gw", round++, 20));
        fs::remove(filler);
        ::sleep(6); // past the pause between attempts on a full disk
        store.Append(Round("gw", round++, 20));
        EXPECT_TRUE(store.Persistent()) << store.Problem();
        EXPECT_EQ(store.Problem(), "");
    }
    EXPECT_EQ(IntegrityCheck(db), "ok");
    EXPECT_EQ(FileSamples(db, "gw-0"), size_t(round));
    EXPECT_EQ(FileSamples(db, "gw-19"), size_t(round));
    ::umount2(disk.c_str(), MNT_DETACH);
}

// Read-only media, and a cleanly closed file beside which nothing may be written: read as it is.
TEST_F(HistoryLabTest, ReaderOnReadOnlyMediaAndACleanFileWritesNothingBeside) {
    const fs::path disk = folder_ / "media";
    fs::create_directory(disk);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0);
    const fs::path db = disk / "monitor.db";
    {
        HistoryStore store({db.string()});
        ASSERT_TRUE(store.Persistent()) << store.Problem();
        for (int64_t round = 0; round < 30; ++round)
            store.Append(Round("gw", round, 1));
    }
    ASSERT_FALSE(fs::exists(db.string() + "-wal"));
    HistoryStore::Options options{db.string()};
    options.readOnly = true;
    {
        HistoryStore read(options);
        ASSERT_TRUE(read.Persistent()) << read.Problem();
        EXPECT_EQ(Samples(read, "gw-0"), 30u);
    }
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    EXPECT_FALSE(fs::exists(db.string() + "-shm"));

    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    {
        HistoryStore read(options);
        ASSERT_TRUE(read.Persistent()) << read.Problem();
        EXPECT_EQ(Samples(read, "gw-0"), 30u);
    }
    ::umount2(disk.c_str(), MNT_DETACH);
}

// The file removed while a monitor writes it: noticed within seconds, said in one line, and a
// fresh file takes the rows from then on.
TEST_F(HistoryLabTest, FileRemovedWhileWritingStartsAfresh) {
    HistoryStore store({db_.string()});
    ASSERT_TRUE(store.Persistent()) << store.Problem();
    for (int64_t round = 0; round < 10; ++round)
        store.Append(Round("gw", round, 1));
    fs::remove(db_);
    fs::remove(db_.string() + "-wal");
    fs::remove(db_.string() + "-shm");
    int64_t round = 10;
    for (int i = 0; i < 40 && !fs::exists(db_); ++i) {
        store.Append(Round("gw", round++, 1));
        ::usleep(100'000);
    }
    ASSERT_TRUE(fs::exists(db_)) << "never noticed";
    const int64_t fresh = round;
    for (int i = 0; i < 5; ++i)
        store.Append(Round("gw", round++, 1));
    EXPECT_TRUE(store.Persistent()) << store.Problem();
    EXPECT_GE(FileSamples(db_, "gw-0"), size_t(round - fresh));
}

} // namespace

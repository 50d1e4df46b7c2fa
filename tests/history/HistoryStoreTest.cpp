// The history store in one process: what goes in comes back, the minute roll-ups' numbers, which
// resolution a range gets, retention, and the files it refuses. Each case has a fresh folder.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HistoryExport.h"
#include "HistoryStore.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMinute = 60000;
// Integer division then multiplication rounds down to a multiple of 60 000, so kT0 is the start of
// a minute.
constexpr int64_t kT0 = 1'765'000'000'000 / kMinute * kMinute; // a minute's start, Dec 2025

// lost is 1 exactly when no rtt is given; the address defaults to one shared value unless a test
// needs another.
HistoryRow Sample(const std::string& host, int64_t timeMs, std::optional<double> rtt,
                  const std::string& address = "198.51.100.7") {
    HistoryRow row;
    row.host = host;
    row.address = address;
    row.timeMs = timeMs;
    row.rttMs = rtt;
    row.lost = rtt ? 0 : 1;
    return row;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sondrel-history-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Only the path is set, inside this test's folder; every other option keeps its default.
    HistoryStore::Options At(const std::string& name) {
        HistoryStore::Options options;
        options.path = (folder_ / name).string();
        return options;
    }
    fs::path folder_;
};

TEST_F(HistoryStoreTest, SamplesComeBackInOrderWithLossesAndAddresses) {
    // Neither a nor b exists yet, so the store must make both folders before the file.
    HistoryStore store(At("a/b/monitor.db"));
    ASSERT_TRUE(store.Persistent()) << store.Problem();
    EXPECT_EQ(store.Problem(), "");
    // The two Appends are out of time order and include another host: Read must return only gw's
    // rows, sorted by time.
    store.Append({Sample("gw", kT0 + 2000, 1.5), Sample("other", kT0 + 2000, 9.0)});
    store.Append({Sample("gw", kT0 + 1000, std::nullopt),
                  Sample("gw", kT0 + 3000, 12.345678, "2001:db8::1")});

    // Both ends of the range count: the sample at exactly kT0 + 3000 is among the three.
    const auto rows = store.Read("gw", kT0, kT0 + 3000, HistoryStore::Resolution::Samples);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].timeMs, kT0 + 1000);
    EXPECT_FALSE(rows[0].rttMs);
    EXPECT_EQ(rows[0].lost, 1);
    EXPECT_EQ(rows[1].rttMs, 1.5);
    EXPECT_EQ(rows[1].lost, 0);
    EXPECT_EQ(rows[2].address, "2001:db8::1");
    EXPECT_NEAR(*rows[2].rttMs, 12.345678, 0.0005); // kept in whole microseconds
    for (const auto& row : rows) {
        EXPECT_EQ(row.host, "gw");
        EXPECT_EQ(row.spanS, 0);
        EXPECT_EQ(row.sent, 1);
    }
    // A range that begins after the last sample returns nothing.
    EXPECT_TRUE(store.Read("gw", kT0 + 4000, kT0 + 9000).empty());

    // The folders made for it are the user's alone, and so is the file.
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / "a/b").c_str(), &st), 0);
    // Only the permission bits are compared: 0700 for the folder made and 0600 for the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder_ / "a/b/monitor.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One minute of samples, its roll-up as Maintain stores it and as a read makes it from the
// samples before Maintain has run: both give the same numbers.
TEST_F(HistoryStoreTest, MinuteRollUpNumbers) {
    struct Case {
        const char* name;
        std::vector<std::optional<double>> rtts;
        int lost;
        std::optional<double> min, avg, max, stddev;
    };
    // In "band" the lost sample is left out of the figures: min 10, max 40, average 25, and stddev
    // over the population, (225 + 25 + 25 + 225) / 4 = 125, whose root is about 11.18; "all lost"
    // has no figures at all.
    const Case cases[] = {
        {"band", {10, 20, std::nullopt, 30, 40}, 1, 10, 25, 40, std::sqrt(125.0)},
        {"flat", {5, 5, 5}, 0, 5, 5, 5, 0},
        {"all lost", {std::nullopt, std::nullopt}, 2, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryStore::Options options = At(std::string(c.name) + ".db");
        // Both passes open the same file: the first writes the samples and reads minutes made from
        // them, the second reopens it, rolls up with Maintain and reads what was stored, and both
        // must give the same numbers.
        for (bool maintained : {false, true}) {
            SCOPED_TRACE(maintained ? "stored" : "read from samples");
            HistoryStore store(options);
            if (!maintained) {
                std::vector<HistoryRow> rows;
                for (size_t i = 0; i < c.rtts.size(); ++i)
                    rows.push_back(Sample("h", kT0 + 60000 + int64_t(i) * 1000, c.rtts[i]));
                // At kT0 + 120 000 this one lies just past the read's end, kT0 + 2 * kMinute - 1,
                // so it must not show in the result.
                rows.push_back(Sample("h", kT0 + 120000, 99)); // the next minute
                store.Append(rows);
            } else {
                store.Maintain(kT0 + 3 * kMinute);
            }
            const auto rows =
                store.Read("h", kT0, kT0 + 2 * kMinute - 1, HistoryStore::Resolution::Minutes);
            ASSERT_EQ(rows.size(), 1u);
            const HistoryRow& m = rows[0];
            EXPECT_EQ(m.timeMs, kT0 + kMinute);
            EXPECT_EQ(m.spanS, 60);
            EXPECT_EQ(m.sent, int(c.rtts.size()));
            EXPECT_EQ(m.lost, c.lost);
            // A figure must be present exactly when one is expected, and then be within 0.001 of
            // it.
            auto near = [](std::optional<double> got, std::optional<double> want) {
                ASSERT_EQ(got.has_value(), want.has_value());
                if (want) {
                    EXPECT_NEAR(*got, *want, 0.001);
                }
            };
            near(m.minMs, c.min);
            near(m.rttMs, c.avg);
            near(m.maxMs, c.max);
            near(m.stddevMs, c.stddev);
        }
    }
}

// Three hours of one sample per 10 s, maintained as time passes; then which ranges get samples.
TEST_F(HistoryStoreTest, AutoReadsSamplesInsideTheRawWindowAndCompleteMinutesOtherwise) {
    HistoryStore store(At("auto.db"));
    const int64_t end = kT0 + 180 * kMinute;
    // 180 minutes at 6 samples a minute makes 1080 samples, each with an rtt equal to its minute's
    // index, (t - kT0) / kMinute.
    for (int64_t t = kT0; t < end; t += 10000) {
        store.Append({Sample("h", t, double((t - kT0) / kMinute))});
        // Since kT0 is a multiple of kMinute, this holds at each minute's first sample, so
        // Maintain runs once a minute as time goes by.
        if (t % kMinute == 0)
            store.Maintain(t);
    }
    store.Maintain(end);
    using R = HistoryStore::Resolution;
    struct Case {
        const char* name;
        int64_t from, to;
        int spanS;
        size_t rows;
    };
    // 5 minutes of samples are 30 and an hour's are 360, so the raw window covers at least the
    // last hour; the whole 3 hours come back as 180 minutes, and minutes 10 to 14 as 5 minute
    // rows.
    const Case cases[] = {
        {"last 5 min", end - 5 * kMinute, end, 0, 30},
        {"last hour", end - 60 * kMinute, end, 0, 360},
        {"3 h: minutes", kT0, end, 60, 180},
        {"old 5 min: minutes", kT0 + 10 * kMinute, kT0 + 15 * kMinute - 1, 60, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = store.Read("h", c.from, c.to, R::Auto);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.front().spanS, c.spanS);
    }
    // The minutes across the raw window's edge and into the running minute are complete, each
    // minute's average its own index, none missing or doubled; a round that comes after its
    // minute was rolled up (another process maintained meanwhile) counts in that minute.
    store.Append({Sample("h", end + 5000, 180.0), Sample("h", end - 2 * kMinute + 5000, 178.0)});
    const auto minutes = store.Read("h", kT0, end + 5000, R::Minutes);
    ASSERT_EQ(minutes.size(), 181u);
    for (size_t i = 0; i < minutes.size(); ++i) {
        EXPECT_EQ(minutes[i].timeMs, kT0 + int64_t(i) * kMinute);
        // Minute 178 has its 6 samples plus the late one, the running minute 180 has only one
        // sample, and every other minute has 6.
        EXPECT_EQ(minutes[i].sent, i == 178 ? 7 : i < 180 ? 6 : 1);
        EXPECT_EQ(minutes[i].rttMs, double(i));
    }
    // Raw samples older than the window are gone; Maintain again changes nothing.
    EXPECT_TRUE(store.Read("h", kT0, kT0 + 60 * kMinute, R::Samples).empty());
    store.Maintain(end);
    EXPECT_EQ(store.Read("h", kT0, end + 5000, R::Minutes).size(), 181u);
}

TEST_F(HistoryStoreTest, RetentionDropsOldMinutesAndEvents) {
    HistoryStore::Options options = At("retention.db");
    // Minute roll-ups and events older than two days are dropped by Maintain.
    options.retentionDays = 2;
    HistoryStore store(options);
    const int64_t day = 24 * 60 * kMinute;
    // Each day at kT0 + d * day gets one sample and one event, and Maintain runs 2 minutes later
    // so that minute is complete.
    for (int d = 0; d < 4; ++d) {
        store.Append({Sample("h", kT0 + d * day, 1.0)});
        store.AppendEvent({"h", "198.51.100.7", kT0 + d * day, HostState::Up, HostState::Down, ""});
        store.Maintain(kT0 + d * day + 2 * kMinute);
    }
    // At day 3 plus 2 minutes, day 1's minute is 2 days and 2 minutes old and goes, while day 2's,
    // 1 day and 2 minutes old, stays; events follow the same cut.
    store.Maintain(kT0 + 3 * day + 2 * kMinute);
    const auto minutes = store.Read("h", kT0, kT0 + 4 * day, HistoryStore::Resolution::Minutes);
    ASSERT_EQ(minutes.size(), 2u); // days 2 and 3: day 1's minute is more than 2 days old
    EXPECT_EQ(minutes[0].timeMs, kT0 + 2 * day);
    const auto events = store.Events(kT0, kT0 + 4 * day);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].timeMs, kT0 + 2 * day);
}

TEST_F(HistoryStoreTest, EventsAndMonitoredHostsSurviveReopening) {
    {
        HistoryStore store(At("events.db"));
        store.AppendEvent(
            {"gw", "198.51.100.1", kT0 + 5, HostState::Up, HostState::Down, "5 lost in a row"});
        store.AppendEvent(
            {"gw", "198.51.100.1", kT0 + 9, HostState::Down, HostState::Degraded, "loss 25%"});
        store.SaveMonitoredHosts({"gw", "b,c", "2001:db8::1"});
        store.SaveMonitoredHosts({"gw", "2001:db8::1"}); // replaces the list
    }
    HistoryStore store(At("events.db"));
    // The range includes its end, so the event at kT0 + 9 is in it; a range between the two events
    // holds none.
    const auto events = store.Events(kT0, kT0 + 9);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].host, "gw");
    EXPECT_EQ(events[0].address, "198.51.100.1");
    EXPECT_EQ(events[0].from, HostState::Up);
    EXPECT_EQ(events[0].to, HostState::Down);
    EXPECT_EQ(events[0].detail, "5 lost in a row");
    EXPECT_EQ(events[1].to, HostState::Degraded);
    EXPECT_EQ(store.Events(kT0 + 6, kT0 + 8).size(), 0u);
    // The hosts come back in the order they were saved.
    EXPECT_EQ(store.MonitoredHosts(), (std::vector<std::string>{"gw", "2001:db8::1"}));
}

// Files the store must not use: each gives one line and the store works in memory.
TEST_F(HistoryStoreTest, UnusableFilesGiveOneLineAndMemory) {
    const fs::path foreign = folder_ / "foreign.db";
    {
        // A valid SQLite file with a table of its own: readable, but not one the store made.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::ofstream(folder_ / "garbage.db") << std::string(8192, 'x');
    std::ofstream(folder_ / "target.db") << "";
    // link.db is a symbolic link to an empty plain file, and dir.db is a folder under a file's
    // name.
    fs::create_symlink(folder_ / "target.db", folder_ / "link.db");
    fs::create_directory(folder_ / "dir.db");
    struct Case {
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        {"foreign.db", "not a Sondrel history database"},
        {"garbage.db", "damaged or not a database"},
        {"link.db", "symbolic link"},
        {"dir.db", "not a plain file"},
    };
    // is_regular_file follows links, so link.db is read through its link; dir.db is not a file, so
    // target.db is read in its place.
    auto contents = [&](const char* file) {
        const fs::path path =
            fs::is_regular_file(folder_ / file) ? folder_ / file : folder_ / "target.db";
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = contents(c.file);
        HistoryStore store(At(c.file));
        EXPECT_FALSE(store.Persistent());
        EXPECT_NE(store.Problem().find(c.says), std::string::npos) << store.Problem();
        EXPECT_EQ(store.Problem().find('\n'), std::string::npos);
        store.Append({Sample("h", kT0, 3.0)});
        // A range whose start equals its end still returns the sample at that instant, taken from
        // memory.
        EXPECT_EQ(store.Read("h", kT0, kT0).size(), 1u); // goes on in memory
        // Maintain is called too, so that neither appending nor maintaining touches the file.
        store.Maintain(kT0 + kMinute);
        EXPECT_EQ(contents(c.file), before); // left as it was
    }
    // The link stays a link, and its target stays empty.
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.db"));
    EXPECT_EQ(fs::file_size(folder_ / "target.db"), 0u);
}

// XDG_DATA_HOME when it is an absolute path, else under HOME.
TEST(HistoryStorePath, DataHomeOrHome) {
    const struct {
        const char* dataHome;
        const char* home;
        const char* path;
    } cases[] = {
        {"/data", "/home/u", "/data/sondrel/monitor.db"},
        {nullptr, "/home/u", "/home/u/.local/share/sondrel/monitor.db"},
        {"relative", "/home/u", "/home/u/.local/share/sondrel/monitor.db"},
    };
    // setenv changes the environment of the whole test process, so both values are saved here and
    // put back once the cases have run.
    const std::string dataHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const auto& c : cases) {
        if (c.dataHome)
            ::setenv("XDG_DATA_HOME", c.dataHome, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        ::setenv("HOME", c.home, 1);
        // A relative XDG_DATA_HOME is ignored just like a missing one, and HOME is used instead.
        EXPECT_EQ(HistoryStore::DefaultPath(), c.path);
    }
    dataHome.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
}

TEST(HistoryExport, CsvAndJsonInTheOneSchema) {
    // A host with a quote and a comma: CSV puts it in quotes and doubles the inner quotes, while
    // JSON escapes each quote with a backslash.
    HistoryRow sample = Sample("a \"b\", c", 1'765'760'523'456, 12.5);
    HistoryRow lost = Sample("gw", 1'765'760'524'000, std::nullopt, "2001:db8::1");
    HistoryRow minute;
    minute.host = "gw";
    minute.address = "198.51.100.1";
    minute.timeMs = 1'765'760'520'000;
    minute.spanS = 60;
    minute.sent = 60;
    minute.lost = 3;
    minute.rttMs = 10.25;
    minute.minMs = 9;
    minute.maxMs = 30;
    minute.stddevMs = 1.5;
    std::ostringstream csv, json;
    WriteHistoryCsv(csv, {sample, lost, minute});
    WriteHistoryJson(json, {sample, lost, minute});
    // Absent figures are empty fields in CSV and null in JSON; milliseconds are printed with three
    // decimals, and times in UTC with milliseconds and a trailing Z.
    EXPECT_EQ(csv.str(),
              "host,address,time,span_s,sent,lost,rtt_ms,min_ms,max_ms,stddev_ms\n"
              "\"a \"\"b\"\", c\",198.51.100.7,2025-12-15T01:02:03.456Z,0,1,0,12.500,,,\n"
              "gw,2001:db8::1,2025-12-15T01:02:04.000Z,0,1,1,,,,\n"
              "gw,198.51.100.1,2025-12-15T01:02:00.000Z,60,60,3,10.250,9.000,30.000,1.500\n");
    EXPECT_EQ(json.str(),
              "{\"host\":\"a \\\"b\\\", c\",\"address\":\"198.51.100.7\","
              "\"time\":\"2025-12-15T01:02:03.456Z\",\"span_s\":0,\"sent\":1,\"lost\":0,"
              "\"rtt_ms\":12.500,\"min_ms\":null,\"max_ms\":null,\"stddev_ms\":null}\n"
              "{\"host\":\"gw\",\"address\":\"2001:db8::1\",\"time\":\"2025-12-15T01:02:04.000Z\","
              "\"span_s\":0,\"sent\":1,\"lost\":1,\"rtt_ms\":null,\"min_ms\":null,"
              "\"max_ms\":null,\"stddev_ms\":null}\n"
              "{\"host\":\"gw\",\"address\":\"198.51.100.1\","
              "\"time\":\"2025-12-15T01:02:00.000Z\",\"span_s\":60,\"sent\":60,\"lost\":3,"
              "\"rtt_ms\":10.250,\"min_ms\":9.000,\"max_ms\":30.000,\"stddev_ms\":1.500}\n");
}

} // namespace

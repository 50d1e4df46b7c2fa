#include "HistoryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "HistoryPlace.h"

// Layout. Hosts are numbered once (hosts) so that a sample is three small integers: the host's
// number, the send time in Unix ms and the round trip in whole microseconds (NULL: lost). Samples
// and minute roll-ups are clustered by host and time (WITHOUT ROWID), which is both the order
// every read wants and the smallest file. meta holds two minute numbers: rolled_to, below which
// the minutes table is complete, and raw_from, below which samples have been deleted.

namespace {

constexpr int kApplicationId = 0x536e6472; // "Sndr": tells our file from any other SQLite file
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 3000;
constexpr int64_t kMinuteMs = 60000;
// Rows kept for a later attempt while another process holds the file longer than the timeout
// or the disk is full (about 20 MB); past it the oldest go, counted.
constexpr size_t kMaxPending = 200000;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS hosts(id INTEGER PRIMARY KEY, host TEXT NOT NULL,
                                 address TEXT NOT NULL, UNIQUE(host, address));
CREATE TABLE IF NOT EXISTS samples(host_id INTEGER NOT NULL, time_ms INTEGER NOT NULL,
                                   rtt_us INTEGER, PRIMARY KEY(host_id, time_ms)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS minutes(host_id INTEGER NOT NULL, minute INTEGER NOT NULL,
                                   sent INTEGER NOT NULL, lost INTEGER NOT NULL,
                                   min_us INTEGER, avg_us INTEGER, max_us INTEGER,
                                   stddev_us INTEGER,
                                   PRIMARY KEY(host_id, minute)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,
                                  host TEXT NOT NULL, address TEXT NOT NULL,
                                  from_state TEXT NOT NULL, to_state TEXT NOT NULL,
                                  detail TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS events_time ON events(time_ms);
CREATE TABLE IF NOT EXISTS monitored(position INTEGER PRIMARY KEY, host TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
)sql";

// One minute per host from the samples: count, lost, min, average, max and the population
// standard deviation of the answers (NULL when none answered). ?1 first minute, ?2 end minute
// (exclusive); ?3 a host's number or NULL for every host.
constexpr const char* kRollUp = R"sql(
SELECT s.host_id AS host_id, s.time_ms / 60000 AS minute, count(*) AS sent,
       count(*) - count(s.rtt_us) AS lost, min(s.rtt_us) AS min_us, avg(s.rtt_us) AS avg_us,
       max(s.rtt_us) AS max_us,
       CASE WHEN count(s.rtt_us) > 0 THEN
         sondrel_sqrt(max(0.0, total(s.rtt_us * 1.0 * s.rtt_us) / count(s.rtt_us)
                               - avg(s.rtt_us) * avg(s.rtt_us))) END AS stddev_us
FROM samples s
WHERE s.host_id IN (SELECT id FROM hosts WHERE ?3 IS NULL OR id = ?3)
  AND s.time_ms >= ?1 * 60000 AND s.time_ms < ?2 * 60000
GROUP BY s.host_id, minute
)sql";

// kRollUp's minutes into the minutes table.
const std::string kStoreRollUp =
    std::string("INSERT OR REPLACE INTO minutes(host_id, minute, sent, lost, min_us, avg_us, "
                "max_us, stddev_us) SELECT host_id, minute, sent, lost, min_us, "
                "CAST(round(avg_us) AS INTEGER), max_us, CAST(round(stddev_us) AS INTEGER) "
                "FROM (") +
    kRollUp + ")";

int64_t FloorMinute(int64_t ms) {
    return ms >= 0 ? ms / kMinuteMs : -((-ms + kMinuteMs - 1) / kMinuteMs);
}

void SqlSqrt(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL)
        sqlite3_result_null(context);
    else
        sqlite3_result_double(context, std::sqrt(std::max(0.0, sqlite3_value_double(values[0]))));
}

// One prepared statement, finalised on every way out.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return rc_ == SQLITE_OK || rc_ == SQLITE_ROW || rc_ == SQLITE_DONE; }
    int Code() const { return rc_; }
    Statement& Bind(int index, int64_t value) {
        Keep(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::string& value) {
        Keep(sqlite3_bind_text(stmt_, index, value.data(), int(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindNull(int index) {
        Keep(sqlite3_bind_null(stmt_, index));
        return *this;
    }
    // True while there is a row; Code() tells an error from the end.
    bool Step() {
        if (stmt_ == nullptr || (rc_ != SQLITE_OK && rc_ != SQLITE_ROW))
            return false;
        rc_ = sqlite3_step(stmt_);
        return rc_ == SQLITE_ROW;
    }
    // Runs it to the end; the result code.
    int Run() {
        while (Step()) {
        }
        return rc_ == SQLITE_DONE ? SQLITE_OK : rc_;
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        rc_ = SQLITE_OK;
    }
    bool Null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    double Real(int column) const { return sqlite3_column_double(stmt_, column); }
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  size_t(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    std::optional<double> Ms(int column) const {
        if (Null(column))
            return std::nullopt;
        return Real(column) / 1000.0;
    }

private:
    void Keep(int rc) {
        if (rc_ == SQLITE_OK && rc != SQLITE_OK)
            rc_ = rc;
    }
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// The round trip in whole microseconds; a stored value stays a small integer.
int64_t ToMicroseconds(double ms) {
    return std::llround(std::clamp(ms, 0.0, 86400000.0) * 1000.0);
}

bool IsBusy(int rc) {
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

std::string Describe(int rc, const std::string& path, const char* message) {
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return "the disk holding " + path + " is full";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return path + " cannot be written";
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return path + " is damaged or not a database";
    default:
        break;
    }
    return path + ": " + (message ? message : sqlite3_errstr(rc));
}

} // namespace

struct HistoryStore::Db {
    sqlite3* handle = nullptr;
    std::map<std::pair<std::string, std::string>, int64_t> hostIds;

    ~Db() { sqlite3_close_v2(handle); }

    int Exec(const char* sql) { return sqlite3_exec(handle, sql, nullptr, nullptr, nullptr); }

    // A meta value, or `otherwise`.
    int64_t Meta(const char* key, int64_t otherwise) {
        Statement get(handle, "SELECT value FROM meta WHERE key = ?1");
        get.Bind(1, std::string(key));
        return get.Step() ? get.Int(0) : otherwise;
    }
    int SetMeta(const char* key, int64_t value) {
        Statement set(handle, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
        return set.Bind(1, std::string(key)).Bind(2, value).Run();
    }

    // The host's number, made on first use (inside the caller's transaction); -1 on error.
    int64_t HostId(const std::string& host, const std::string& address) {
        const auto key = std::make_pair(host, address);
        if (auto found = hostIds.find(key); found != hostIds.end())
            return found->second;
        Statement add(handle, "INSERT OR IGNORE INTO hosts(host, address) VALUES(?1, ?2)");
        if (add.Bind(1, host).Bind(2, address).Run() != SQLITE_OK)
            return -1;
        Statement get(handle, "SELECT id FROM hosts WHERE host = ?1 AND address = ?2");
        get.Bind(1, host).Bind(2, address);
        if (!get.Step())
            return -1;
        return hostIds[key] = get.Int(0);
    }

    // Runs `body` in one write transaction; its result code.
    template <typename Body> int Write(Body&& body) {
        int rc = Exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            return rc;
        rc = body();
        if (rc == SQLITE_OK)
            rc = Exec("COMMIT");
        if (rc != SQLITE_OK) {
            Exec("ROLLBACK");
            hostIds.clear(); // numbers made in the transaction are gone with it
        }
        return rc;
    }

    int WriteRows(const std::deque<HistoryRow>& rows) {
        const int64_t rawFrom = Meta("raw_from", INT64_MIN / kMinuteMs);
        const int64_t rolledTo = Meta("rolled_to", INT64_MIN);
        Statement add(handle, "INSERT OR IGNORE INTO samples(host_id, time_ms, rtt_us) "
                              "VALUES(?1, ?2, ?3)");
        std::set<std::pair<int64_t, int64_t>> late; // (host, minute) already rolled up
        for (const HistoryRow& row : rows) {
            const int64_t minute = FloorMinute(row.timeMs);
            if (minute < rawFrom)
                continue; // its minute's samples are gone: it cannot be rolled up any more
            const int64_t id = HostId(row.host, row.address);
            if (id < 0)
                return sqlite3_errcode(handle);
            if (minute < rolledTo)
                late.emplace(id, minute);
            add.Reset();
            add.Bind(1, id).Bind(2, row.timeMs);
            if (row.rttMs && row.lost == 0)
                add.Bind(3, ToMicroseconds(*row.rttMs));
            else
                add.BindNull(3);
            if (const int step = add.Run(); step != SQLITE_OK)
                return step;
        }
        // A round that comes after its minute was rolled up (another process maintained
        // meanwhile) rolls that minute up again.
        Statement roll(handle, kStoreRollUp.c_str());
        for (const auto& [id, minute] : late) {
            roll.Reset();
            if (const int rc = roll.Bind(1, minute).Bind(2, minute + 1).Bind(3, id).Run();
                rc != SQLITE_OK)
                return rc;
        }
        return SQLITE_OK;
    }

    int WriteEvents(const std::deque<HistoryEvent>& events) {
        Statement add(handle, "INSERT INTO events(time_ms, host, address, from_state, to_state, "
                              "detail) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        for (const HistoryEvent& event : events) {
            add.Reset();
            const int rc = add.Bind(1, event.timeMs)
                               .Bind(2, event.host)
                               .Bind(3, event.address)
                               .Bind(4, std::string(HostStateName(event.from)))
                               .Bind(5, std::string(HostStateName(event.to)))
                               .Bind(6, event.detail)
                               .Run();
            if (rc != SQLITE_OK)
                return rc;
        }
        return SQLITE_OK;
    }

    int WriteHosts(const std::vector<std::string>& hosts) {
        int rc = Exec("DELETE FROM monitored");
        Statement add(handle, "INSERT INTO monitored(position, host) VALUES(?1, ?2)");
        for (size_t i = 0; rc == SQLITE_OK && i < hosts.size(); ++i) {
            add.Reset();
            rc = add.Bind(1, int64_t(i)).Bind(2, hosts[i]).Run();
        }
        return rc;
    }

    std::vector<std::string> ReadHosts() {
        std::vector<std::string> hosts;
        Statement get(handle, "SELECT host FROM monitored ORDER BY position");
        while (get.Step())
            hosts.push_back(get.Text(0));
        return hosts;
    }
};

namespace {

int InitSchema(HistoryStore::Db& db) {
    int rc = db.Exec(kSchema);
    if (rc == SQLITE_OK)
        rc = db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    if (rc == SQLITE_OK)
        rc = db.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    return rc;
}

// A file name as a URI's path: the characters a URI gives a meaning to, escaped.
std::string UriPath(const std::string& path) {
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            uri += escape;
        } else {
            uri += char(c);
        }
    }
    return uri;
}

enum class Access {
    Write,
    Read,     // beside writers: through the -wal they keep
    ReadAsIs, // no writer, or none possible: the file alone, nothing made beside it
};

// Opens `path` (or ":memory:") as a history database: WAL, our schema, our id. `why` gets the
// reason when the file cannot be used. Links above `path` must be resolved already: one in any
// component is refused.
std::unique_ptr<HistoryStore::Db> OpenDb(const std::string& path, std::string& why,
                                         Access access = Access::Write) {
    auto db = std::make_unique<HistoryStore::Db>();
    const bool memory = path == ":memory:";
    const bool readOnly = access != Access::Write;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX | (memory ? 0 : SQLITE_OPEN_NOFOLLOW);
    const std::string name =
        !readOnly ? path
                  : UriPath(path) + (access == Access::ReadAsIs ? "?immutable=1" : "?mode=ro");
    int rc = sqlite3_open_v2(name.c_str(), &db->handle, flags, nullptr);
    auto fail = [&](int code) {
        why = Describe(code, path, db->handle ? sqlite3_errmsg(db->handle) : nullptr);
        return nullptr;
    };
    if (rc != SQLITE_OK)
        return fail(rc);
    sqlite3_extended_result_codes(db->handle, 1);
    sqlite3_busy_timeout(db->handle, kBusyTimeoutMs);
    sqlite3_create_function(db->handle, "sondrel_sqrt", 1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, SqlSqrt,
                            nullptr, nullptr);
    // Read before anything is written: a file of another program is left exactly as it was.
    // One statement, so one snapshot: another process may be making the file meanwhile.
    auto ours = [&](bool& empty) {
        Statement get(db->handle, "SELECT (SELECT application_id FROM pragma_application_id), "
                                  "(SELECT count(*) FROM sqlite_master), "
                                  "(SELECT user_version FROM pragma_user_version)");
        if (!get.Step()) {
            rc = get.Code();
            return false;
        }
        rc = SQLITE_OK;
        const int64_t id = get.Int(0), tables = get.Int(1), version = get.Int(2);
        empty = id == 0 && tables == 0;
        if (!empty && id != kApplicationId) {
            why = path + " is not a Sondrel history database";
            return false;
        }
        if (version > kSchemaVersion) {
            why = path + " was written by a newer version of Sondrel";
            return false;
        }
        return true;
    };
    bool empty = false;
    if (!ours(empty))
        return why.empty() ? fail(rc) : nullptr;
    if (readOnly) {
        if (empty)
            why = path + " holds no history";
        return empty ? nullptr : std::move(db);
    }
    if (!memory) {
        // Several processes share the file: WAL lets readers go on while one writes, and NORMAL
        // syncs at checkpoints only, which loses at most the last transactions on a power cut,
        // never the file.
        Statement wal(db->handle, "PRAGMA journal_mode = WAL");
        if (!wal.Step() || wal.Text(0) != "wal")
            return fail(wal.Code() == SQLITE_ROW ? SQLITE_CANTOPEN : wal.Code());
        if ((rc = db->Exec("PRAGMA synchronous = NORMAL")) != SQLITE_OK ||
            (rc = db->Exec("PRAGMA journal_size_limit = 4194304")) != SQLITE_OK)
            return fail(rc);
    }
    if (empty) {
        // Another process may be making the same file: check again inside the transaction.
        rc = db->Write([&]() {
            bool stillEmpty = false;
            if (!ours(stillEmpty))
                return why.empty() ? rc : SQLITE_NOTADB;
            return InitSchema(*db);
        });
        if (rc != SQLITE_OK)
            return why.empty() ? fail(rc) : nullptr;
    }
    return db;
}

} // namespace

std::string HistoryStore::DefaultPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        std::string folder = home != nullptr && home[0] == '/' ? home : "";
        if (folder.empty()) { // no HOME (a service's bare environment): the user's own entry
            std::vector<char> buffer(16384);
            passwd entry{}, *found = nullptr;
            if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
                folder = found->pw_dir;
        }
        base = (folder.empty() ? std::string("/nonexistent") : folder) + "/.local/share";
    }
    return base + "/sondrel/monitor.db";
}

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A full disk is tried again this often: each attempt costs a transaction that fails.
constexpr int64_t kFullRetryMs = 5000;
// The file's identity is compared with the path's at most this often.
constexpr int64_t kIdentityCheckMs = 1000;
constexpr size_t kMaxPendingEvents = 10000;
constexpr size_t kMaxNotices = 32;

} // namespace

struct HistoryStore::Shared {
    std::mutex mutex;
    std::string path; // links above it followed; ":memory:" for none
    std::unique_ptr<Db> db;
    bool persistent = false;
    std::string problem;
    std::optional<history_place::FileId> identity;
    int64_t identityCheckedMs = 0;
    // What the file could not take yet, oldest first.
    std::deque<HistoryRow> rows;
    std::deque<HistoryEvent> events;
    std::optional<std::vector<std::string>> hosts;
    uint64_t dropped = 0;
    bool full = false;
    int64_t retryMs = 0;
    // The lines said, numbered from 0; the last few kept for stores that have not asked yet.
    std::deque<std::string> notices;
    uint64_t noticeCount = 0;
    // Where a writer leaves its rows when another store of this process is using the
    // connection (a long read for the window): the monitor's thread never waits for it.
    std::mutex inboxMutex;
    std::vector<HistoryRow> inboxRows;
    std::vector<HistoryEvent> inboxEvents;
    uint64_t inboxDropped = 0;

    ~Shared() {
        TakeInbox();
        if (db && (!rows.empty() || !events.empty() || hosts)) {
            retryMs = 0;
            Flush(); // a last try for what waited
        }
    }

    void Say(const std::string& line) {
        notices.push_back(line);
        ++noticeCount;
        if (notices.size() > kMaxNotices)
            notices.pop_front();
    }

    // Opens the file for writing: checks its place, makes it when missing. False with
    // `problem` set when it cannot be used.
    bool OpenFile() {
        std::string why = history_place::CheckForWriting(path);
        if (why.empty())
            db = OpenDb(path, why);
        if (db) {
            identity = history_place::IdentityOf(path);
            identityCheckedMs = SteadyMs();
            persistent = true;
            return true;
        }
        problem = "History is kept in memory only: " + why;
        return false;
    }

    // Goes on in memory, saying why once; the monitored hosts come along.
    void GoToMemory(const std::string& why) {
        std::vector<std::string> kept;
        if (db && !hosts)
            kept = db->ReadHosts(); // a failing disk may still read
        problem = "History is kept in memory only: " + why;
        Say(problem);
        persistent = false;
        full = false;
        identity.reset();
        std::string unused;
        db = OpenDb(":memory:", unused);
        if (!hosts && !kept.empty())
            hosts = std::move(kept);
    }

    // The file removed or replaced under the open connection: its rows would go nowhere (or
    // into a file no one reads). Closed, and the file at the path used or made afresh.
    void CheckIdentity() {
        if (!persistent || !identity)
            return;
        const int64_t now = SteadyMs();
        if (now - identityCheckedMs < kIdentityCheckMs)
            return;
        identityCheckedMs = now;
        const auto current = history_place::IdentityOf(path);
        if (current && *current == *identity)
            return;
        // Closing must not remove a -wal or -shm that now belongs to a new file at the path.
        int persist = 1;
        sqlite3_file_control(db->handle, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        db.reset();
        if (!current && !history_place::IdentityOf(path)) {
            // Left behind by the removed file: a new one must not take them for its own.
            ::unlink((path + "-wal").c_str());
            ::unlink((path + "-shm").c_str());
        }
        const std::string what = current ? "replaced" : "removed";
        if (OpenFile()) {
            Say(path + " was " + what + " while in use; history starts afresh in " +
                (current ? "the file now there" : "a new file"));
        } else {
            const std::string why =
                problem.substr(std::string("History is kept in memory only: ").size());
            GoToMemory(path + " was " + what + " while in use, and " + why);
        }
    }

    // Writes what waits in one transaction, when the file can take it.
    void Flush() {
        CheckIdentity();
        if (rows.empty() && events.empty() && !hosts)
            return;
        if (full && SteadyMs() < retryMs)
            return;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int rc = db->Write([&]() {
                int step = db->WriteRows(rows);
                if (step == SQLITE_OK)
                    step = db->WriteEvents(events);
                if (step == SQLITE_OK && hosts)
                    step = db->WriteHosts(*hosts);
                return step;
            });
            if (rc == SQLITE_OK) {
                rows.clear();
                events.clear();
                hosts.reset();
                if (full) {
                    full = false;
                    problem.clear();
                    Say("History is written to " + path + " again" +
                        (dropped ? "; " + std::to_string(dropped) +
                                       " samples that waited too long were dropped"
                                 : std::string()));
                    dropped = 0;
                }
                return;
            }
            if (!persistent || IsBusy(rc))
                return; // another process holds the file: it all waits for the next attempt
            if ((rc & 0xff) == SQLITE_FULL) {
                if (!full) {
                    full = true;
                    problem = "History waits in memory: " + Describe(rc, path, nullptr);
                    Say(problem);
                }
                retryMs = SteadyMs() + kFullRetryMs;
                return;
            }
            GoToMemory(Describe(rc, path, sqlite3_errmsg(db->handle)));
        }
    }

    // Under `mutex`: what writers left meanwhile joins what waits.
    void TakeInbox() {
        std::lock_guard guard(inboxMutex);
        rows.insert(rows.end(), std::make_move_iterator(inboxRows.begin()),
                    std::make_move_iterator(inboxRows.end()));
        events.insert(events.end(), std::make_move_iterator(inboxEvents.begin()),
                      std::make_move_iterator(inboxEvents.end()));
        inboxRows.clear();
        inboxEvents.clear();
        dropped += std::exchange(inboxDropped, 0);
    }

    // Writes what waits unless another store of this process is using the connection: then
    // the rows go with the next round, and no writer waits for a reader.
    void WriteIfFree() {
        std::unique_lock lock(mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        TakeInbox();
        Bound();
        Flush();
    }

    void Bound() {
        if (rows.size() > kMaxPending) {
            const size_t over = rows.size() - kMaxPending;
            rows.erase(rows.begin(), rows.begin() + ptrdiff_t(over));
            dropped += over;
        }
        while (events.size() > kMaxPendingEvents)
            events.pop_front();
    }
};

namespace {

// One shared connection per file in this process, by the file's resolved path.
std::mutex gOpenMutex;
std::map<std::string, std::weak_ptr<HistoryStore::Shared>> gOpen;

} // namespace

HistoryStore::HistoryStore(Options options) : options_(std::move(options)) {
    if (options_.path.empty())
        options_.path = DefaultPath();
    if (options_.rawKeepMinutes < 1)
        options_.rawKeepMinutes = 1;
    if (options_.retentionDays < 1)
        options_.retentionDays = 1;
    auto memory = [&](const std::string& problem) {
        shared_ = std::make_shared<Shared>();
        shared_->path = ":memory:";
        std::string unused;
        shared_->db = OpenDb(":memory:", unused);
        shared_->problem = problem;
        if (!problem.empty())
            shared_->Say(problem);
    };
    if (options_.path == ":memory:") {
        memory({});
        return;
    }
    if (options_.readOnly) {
        // A connection of its own: it reads as the file is, made by nothing of it.
        std::string why;
        const std::string resolved = history_place::Resolve(options_.path, why);
        struct stat st {};
        std::unique_ptr<Db> db;
        if (resolved.empty())
            why = "there is no history at " + options_.path;
        else if (::lstat(resolved.c_str(), &st) != 0)
            why = "there is no history at " + options_.path;
        else if (S_ISLNK(st.st_mode))
            why = options_.path + " is a symbolic link, which is not followed";
        else if (!S_ISREG(st.st_mode))
            why = options_.path + " is not a plain file";
        else {
            // No -wal: closed cleanly, nothing in flight; read the file alone. With one, its
            // rows count: read through it, or as the file is when that cannot be done (media
            // that cannot be written).
            struct stat wal {};
            const bool live = ::lstat((resolved + "-wal").c_str(), &wal) == 0;
            if (live) {
                db = OpenDb(resolved, why, Access::Read);
                if (!db && !history_place::FolderWritable(resolved)) {
                    why.clear();
                    db = OpenDb(resolved, why, Access::ReadAsIs);
                }
            } else {
                db = OpenDb(resolved, why, Access::ReadAsIs);
            }
        }
        shared_ = std::make_shared<Shared>();
        shared_->path = resolved.empty() ? options_.path : resolved;
        shared_->persistent = db != nullptr;
        shared_->db = std::move(db);
        if (!shared_->db) {
            shared_->problem = why;
            std::string unused;
            shared_->db = OpenDb(":memory:", unused);
        }
        return;
    }
    std::string why = history_place::MakeFolders(options_.path);
    const std::string resolved = why.empty() ? history_place::Resolve(options_.path, why) : "";
    if (resolved.empty()) {
        memory("History is kept in memory only: " + why);
        return;
    }
    std::lock_guard lock(gOpenMutex);
    if (auto found = gOpen.find(resolved); found != gOpen.end())
        if ((shared_ = found->second.lock()))
            return; // the file's connection in this process: no second one, no check beside it
    for (auto it = gOpen.begin(); it != gOpen.end();)
        it = it->second.expired() ? gOpen.erase(it) : std::next(it);
    shared_ = std::make_shared<Shared>();
    shared_->path = resolved;
    if (!shared_->OpenFile()) {
        std::string unused;
        shared_->db = OpenDb(":memory:", unused);
        shared_->Say(shared_->problem);
    }
    gOpen[resolved] = shared_;
}

HistoryStore::~HistoryStore() = default;

bool HistoryStore::Persistent() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->persistent;
}

std::string HistoryStore::Problem() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->problem;
}

std::vector<std::string> HistoryStore::TakeNotices() {
    std::lock_guard lock(shared_->mutex);
    const Shared& s = *shared_;
    std::vector<std::string> lines;
    const uint64_t first = s.noticeCount - s.notices.size();
    for (uint64_t i = std::max(noticesSeen_, first); i < s.noticeCount; ++i)
        lines.push_back(s.notices[size_t(i - first)]);
    noticesSeen_ = s.noticeCount;
    return lines;
}

void HistoryStore::Append(const std::vector<HistoryRow>& samples) {
    Shared& s = *shared_;
    {
        std::lock_guard guard(s.inboxMutex);
        s.inboxRows.insert(s.inboxRows.end(), samples.begin(), samples.end());
        if (s.inboxRows.size() > kMaxPending) {
            const size_t over = s.inboxRows.size() - kMaxPending;
            s.inboxRows.erase(s.inboxRows.begin(), s.inboxRows.begin() + ptrdiff_t(over));
            s.inboxDropped += over;
        }
    }
    s.WriteIfFree();
}

void HistoryStore::AppendEvent(const HistoryEvent& event) {
    Shared& s = *shared_;
    {
        std::lock_guard guard(s.inboxMutex);
        s.inboxEvents.push_back(event);
        if (s.inboxEvents.size() > kMaxPendingEvents)
            s.inboxEvents.erase(s.inboxEvents.begin());
    }
    s.WriteIfFree();
}

void HistoryStore::SaveMonitoredHosts(const std::vector<std::string>& hosts) {
    std::lock_guard lock(shared_->mutex);
    shared_->TakeInbox();
    shared_->hosts = hosts;
    shared_->Flush();
}

std::vector<std::string> HistoryStore::MonitoredHosts() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->hosts)
        return *shared_->hosts; // the latest, still waiting for the file
    return shared_->db->ReadHosts();
}

std::vector<HistoryEvent> HistoryStore::Events(int64_t fromMs, int64_t toMs) const {
    std::lock_guard lock(shared_->mutex);
    std::vector<HistoryEvent> events;
    Statement get(shared_->db->handle,
                  "SELECT time_ms, host, address, from_state, to_state, detail "
                  "FROM events WHERE time_ms >= ?1 AND time_ms <= ?2 "
                  "ORDER BY time_ms, id");
    get.Bind(1, fromMs).Bind(2, toMs);
    while (get.Step()) {
        HistoryEvent event;
        event.timeMs = get.Int(0);
        event.host = get.Text(1);
        event.address = get.Text(2);
        event.from = HostStateFromName(get.Text(3));
        event.to = HostStateFromName(get.Text(4));
        event.detail = get.Text(5);
        events.push_back(std::move(event));
    }
    return events;
}

namespace {

// One of a host's numbers (one address), its rows in time order: samples, or the stored
// minutes and then those still rolled up as they are read.
class RowCursor {
public:
    RowCursor(sqlite3* db, const std::string& host, const std::string& address, int64_t id,
              bool minutes, int64_t fromMs, int64_t toMs, int64_t rolledTo)
        : minutes_(minutes) {
        row_.host = host;
        row_.address = address;
        if (!minutes) {
            parts_.push_back(std::make_unique<Statement>(
                db, "SELECT time_ms, rtt_us FROM samples WHERE host_id = ?1 AND "
                    "time_ms >= ?2 AND time_ms <= ?3 ORDER BY time_ms"));
            parts_.back()->Bind(1, id).Bind(2, fromMs).Bind(3, toMs);
            return;
        }
        const int64_t first = FloorMinute(fromMs);
        const int64_t end = FloorMinute(toMs) + 1;
        parts_.push_back(std::make_unique<Statement>(
            db, "SELECT minute, sent, lost, min_us, avg_us, max_us, stddev_us FROM minutes "
                "WHERE host_id = ?1 AND minute >= ?2 AND minute < ?3 ORDER BY minute"));
        parts_.back()->Bind(1, id).Bind(2, first).Bind(3, rolledTo);
        const std::string live = std::string("SELECT minute, sent, lost, min_us, avg_us, "
                                             "max_us, stddev_us FROM (") +
                                 kRollUp + ") ORDER BY minute";
        parts_.push_back(std::make_unique<Statement>(db, live.c_str()));
        parts_.back()->Bind(1, rolledTo).Bind(2, end).Bind(3, id);
    }

    // The next row, or null at the end.
    const HistoryRow* Next() {
        for (; part_ < parts_.size(); ++part_) {
            Statement& get = *parts_[part_];
            if (!get.Step())
                continue;
            if (!minutes_) {
                row_.timeMs = get.Int(0);
                row_.rttMs = get.Ms(1);
                row_.lost = row_.rttMs ? 0 : 1;
                return &row_;
            }
            row_.timeMs = get.Int(0) * kMinuteMs;
            row_.spanS = 60;
            row_.sent = int32_t(get.Int(1));
            row_.lost = int32_t(get.Int(2));
            row_.minMs = get.Ms(3);
            row_.rttMs = get.Ms(4);
            row_.maxMs = get.Ms(5);
            row_.stddevMs = get.Ms(6);
            if (part_ == 1) { // as a stored minute would give them: whole microseconds
                for (auto* value : {&row_.rttMs, &row_.stddevMs})
                    if (*value)
                        **value = std::round(**value * 1000.0) / 1000.0;
            }
            return &row_;
        }
        return nullptr;
    }

private:
    bool minutes_;
    std::vector<std::unique_ptr<Statement>> parts_;
    size_t part_ = 0;
    HistoryRow row_;
};

} // namespace

std::vector<HistoryRow> HistoryStore::Read(const std::string& host, int64_t fromMs, int64_t toMs,
                                           Resolution resolution) const {
    std::vector<HistoryRow> rows;
    ForEach(host, fromMs, toMs, resolution, [&](const HistoryRow& row) { rows.push_back(row); });
    return rows;
}

size_t HistoryStore::ForEach(const std::string& host, int64_t fromMs, int64_t toMs,
                             Resolution resolution,
                             const std::function<void(const HistoryRow&)>& each) const {
    if (toMs < fromMs)
        return 0;
    std::lock_guard lock(shared_->mutex);
    Db& db = *shared_->db;
    if (resolution == Resolution::Auto) {
        // Samples while the whole range is still kept raw; minutes otherwise.
        const int64_t rawFrom = db.Meta("raw_from", INT64_MIN / kMinuteMs) * kMinuteMs;
        const bool raw =
            toMs - fromMs <= int64_t(options_.rawKeepMinutes) * kMinuteMs && fromMs >= rawFrom;
        resolution = raw ? Resolution::Samples : Resolution::Minutes;
    }
    const bool minutes = resolution == Resolution::Minutes;
    const int64_t first = FloorMinute(fromMs), end = FloorMinute(toMs) + 1;
    const int64_t rolledTo = minutes ? std::clamp(db.Meta("rolled_to", first), first, end) : 0;
    // Each of the host's addresses in the tables' own (host, time) order, merged by time as
    // they are stepped: nothing is sorted or held.
    std::vector<std::unique_ptr<RowCursor>> cursors;
    {
        Statement get(db.handle, "SELECT id, address FROM hosts WHERE host = ?1 ORDER BY id");
        get.Bind(1, host);
        while (get.Step())
            cursors.push_back(std::make_unique<RowCursor>(db.handle, host, get.Text(1), get.Int(0),
                                                          minutes, fromMs, toMs, rolledTo));
    }
    std::vector<const HistoryRow*> heads;
    for (auto& cursor : cursors)
        heads.push_back(cursor->Next());
    size_t count = 0;
    for (;;) {
        size_t next = heads.size();
        for (size_t i = 0; i < heads.size(); ++i)
            if (heads[i] && (next == heads.size() || heads[i]->timeMs < heads[next]->timeMs))
                next = i;
        if (next == heads.size())
            return count;
        each(*heads[next]);
        ++count;
        heads[next] = cursors[next]->Next();
    }
}

void HistoryStore::Maintain(int64_t nowMs) {
    Shared& s = *shared_;
    // Upkeep is cheap to put off (the next minute's does it all): never waited for.
    std::unique_lock lock(s.mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    s.TakeInbox();
    s.Flush();
    if (s.full)
        return; // nothing can be rolled up or deleted while the disk is full
    const int64_t finished = FloorMinute(nowMs); // minutes before this one are over
    const int64_t rawCutoff = FloorMinute(nowMs - int64_t(options_.rawKeepMinutes) * kMinuteMs);
    const int64_t keepFrom = FloorMinute(nowMs - int64_t(options_.retentionDays) * 86400000);
    auto write = [&]() {
        return s.db->Write([&]() {
            int rc = SQLITE_OK;
            const int64_t rawFrom = s.db->Meta("raw_from", INT64_MIN / kMinuteMs);
            int64_t rolledTo = s.db->Meta("rolled_to", INT64_MIN);
            if (rolledTo == INT64_MIN) {
                Statement oldest(s.db->handle, "SELECT min(time_ms) FROM samples");
                rolledTo = oldest.Step() && !oldest.Null(0) ? FloorMinute(oldest.Int(0)) : finished;
            }
            // Never a minute whose samples are already partly gone.
            const int64_t start = std::max(rolledTo, rawFrom);
            if (start < finished) {
                const std::string sql =
                    std::string(
                        "INSERT OR REPLACE INTO minutes(host_id, minute, sent, lost, "
                        "min_us, avg_us, max_us, stddev_us) SELECT host_id, minute, sent, lost, "
                        "min_us, CAST(round(avg_us) AS INTEGER), max_us, "
                        "CAST(round(stddev_us) AS INTEGER) FROM (") +
                    kRollUp + ")";
                Statement roll(s.db->handle, sql.c_str());
                rc = roll.Bind(1, start).Bind(2, finished).BindNull(3).Run();
            }
            if (rc == SQLITE_OK)
                rc = s.db->SetMeta("rolled_to", std::max(rolledTo, finished));
            // Samples go only once their minutes are rolled up.
            const int64_t dropBelow = std::min(rawCutoff, std::max(rolledTo, finished));
            if (rc == SQLITE_OK && dropBelow > rawFrom) {
                Statement drop(s.db->handle,
                               "DELETE FROM samples WHERE host_id IN (SELECT id FROM hosts) "
                               "AND time_ms < ?1");
                rc = drop.Bind(1, dropBelow * kMinuteMs).Run();
                if (rc == SQLITE_OK)
                    rc = s.db->SetMeta("raw_from", dropBelow);
            }
            if (rc == SQLITE_OK) {
                Statement drop(s.db->handle,
                               "DELETE FROM minutes WHERE host_id IN (SELECT id FROM hosts) "
                               "AND minute < ?1");
                rc = drop.Bind(1, keepFrom).Run();
            }
            if (rc == SQLITE_OK) {
                Statement drop(s.db->handle, "DELETE FROM events WHERE time_ms < ?1");
                rc = drop.Bind(1, keepFrom * kMinuteMs).Run();
            }
            return rc;
        });
    };
    if (const int rc = write(); rc != SQLITE_OK && s.persistent && !IsBusy(rc)) {
        if ((rc & 0xff) == SQLITE_FULL) {
            s.full = true;
            s.problem = "History waits in memory: " + Describe(rc, s.path, nullptr);
            s.Say(s.problem);
            s.retryMs = SteadyMs() + kFullRetryMs;
        } else {
            s.GoToMemory(Describe(rc, s.path, sqlite3_errmsg(s.db->handle)));
            write();
        }
    }
}

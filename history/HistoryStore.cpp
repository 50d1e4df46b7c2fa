#include "HistoryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "UniqueFd.h"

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
// Rows kept for a later attempt while another process holds the file longer than the timeout.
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

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// The parent folders of `file`, made 0700 where missing; "" or why not.
std::string MakeFolders(const std::string& file) {
    const size_t last = file.find_last_of('/');
    if (last == std::string::npos || last == 0)
        return {};
    const std::string folder = file.substr(0, last);
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "the folder " + part + " cannot be made (" + ErrnoText(errno) + ")";
        if (slash == std::string::npos)
            break;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " cannot be written (" + ErrnoText(errno) + ")";
    return {};
}

// Makes sure `path` is a plain file of ours, not a link, creating it 0600 when missing; "" or
// why it cannot be used.
std::string CheckFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return path + " is a symbolic link, which is not followed";
        if (!S_ISREG(st.st_mode))
            return path + " is not a plain file";
        if (st.st_uid != ::geteuid())
            return path + " belongs to another user";
    }
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) {
        if (errno == ELOOP)
            return path + " is a symbolic link, which is not followed";
        return path + " cannot be written (" + ErrnoText(errno) + ")";
    }
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return path + " is not a plain file of this user";
    if ((st.st_mode & 0077) != 0)
        ::fchmod(fd.Get(), 0600); // history is the user's alone
    return {};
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
    std::vector<HistoryRow> pending;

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

// Opens `path` (or ":memory:") as a history database: WAL, our schema, our id. `why` gets the
// reason when the file cannot be used.
std::unique_ptr<HistoryStore::Db> OpenDb(const std::string& path, std::string& why,
                                         bool readOnly = false) {
    auto db = std::make_unique<HistoryStore::Db>();
    const bool memory = path == ":memory:";
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX | (memory ? 0 : SQLITE_OPEN_NOFOLLOW);
    int rc = sqlite3_open_v2(path.c_str(), &db->handle, flags, nullptr);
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

HistoryStore::HistoryStore(Options options) : options_(std::move(options)) {
    if (options_.path.empty())
        options_.path = DefaultPath();
    if (options_.rawKeepMinutes < 1)
        options_.rawKeepMinutes = 1;
    if (options_.retentionDays < 1)
        options_.retentionDays = 1;
    if (options_.readOnly) {
        struct stat st {};
        std::string why;
        if (::lstat(options_.path.c_str(), &st) != 0)
            why = "there is no history at " + options_.path;
        else if (S_ISLNK(st.st_mode))
            why = options_.path + " is a symbolic link, which is not followed";
        else if (!S_ISREG(st.st_mode))
            why = options_.path + " is not a plain file";
        else
            db_ = OpenDb(options_.path, why, true);
        persistent_ = db_ != nullptr;
        if (!persistent_)
            problem_ = why;
    } else if (options_.path != ":memory:") {
        std::string why = MakeFolders(options_.path);
        if (why.empty())
            why = CheckFile(options_.path);
        if (why.empty())
            db_ = OpenDb(options_.path, why);
        persistent_ = db_ != nullptr;
        if (!persistent_)
            problem_ = "History is kept in memory only: " + why;
    }
    if (!db_) {
        std::string why;
        db_ = OpenDb(":memory:", why);
    }
}

HistoryStore::~HistoryStore() {
    if (db_ && !db_->pending.empty())
        Append({}); // a last try for rows another process kept waiting
}

bool HistoryStore::Persistent() const {
    return persistent_;
}

std::string HistoryStore::Problem() const {
    return problem_;
}

bool HistoryStore::Recover(int rc) {
    if (rc == SQLITE_OK || !persistent_)
        return false;
    if (IsBusy(rc))
        return false; // another process holds the file: the rows wait for the next attempt
    problem_ = "History is kept in memory only: " +
               Describe(rc, options_.path, sqlite3_errmsg(db_->handle));
    std::vector<HistoryRow> pending = std::move(db_->pending);
    const std::vector<std::string> hosts = MonitoredHosts(); // a full disk still reads
    persistent_ = false;
    std::string why;
    db_ = OpenDb(":memory:", why);
    db_->pending = std::move(pending);
    SaveMonitoredHosts(hosts);
    return true;
}

void HistoryStore::Append(const std::vector<HistoryRow>& samples) {
    if (!db_)
        return;
    auto& pending = db_->pending;
    pending.insert(pending.end(), samples.begin(), samples.end());
    if (pending.size() > kMaxPending)
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(pending.size() - kMaxPending));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int rc = db_->Write([&]() {
            const int64_t rawFrom = db_->Meta("raw_from", INT64_MIN / kMinuteMs);
            const int64_t rolledTo = db_->Meta("rolled_to", INT64_MIN);
            Statement add(db_->handle, "INSERT OR IGNORE INTO samples(host_id, time_ms, rtt_us) "
                                       "VALUES(?1, ?2, ?3)");
            std::set<std::pair<int64_t, int64_t>> late; // (host, minute) already rolled up
            for (const HistoryRow& row : db_->pending) {
                const int64_t minute = FloorMinute(row.timeMs);
                if (minute < rawFrom)
                    continue; // its minute's samples are gone: it cannot be rolled up any more
                const int64_t id = db_->HostId(row.host, row.address);
                if (id < 0)
                    return sqlite3_errcode(db_->handle);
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
            Statement roll(db_->handle, kStoreRollUp.c_str());
            for (const auto& [id, minute] : late) {
                roll.Reset();
                if (const int rc = roll.Bind(1, minute).Bind(2, minute + 1).Bind(3, id).Run();
                    rc != SQLITE_OK)
                    return rc;
            }
            return SQLITE_OK;
        });
        if (rc == SQLITE_OK) {
            db_->pending.clear();
            return;
        }
        if (!Recover(rc))
            return;
    }
}

void HistoryStore::AppendEvent(const HistoryEvent& event) {
    if (!db_)
        return;
    auto write = [&]() {
        return db_->Write([&]() {
            Statement add(db_->handle,
                          "INSERT INTO events(time_ms, host, address, from_state, to_state, "
                          "detail) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
            return add.Bind(1, event.timeMs)
                .Bind(2, event.host)
                .Bind(3, event.address)
                .Bind(4, std::string(HostStateName(event.from)))
                .Bind(5, std::string(HostStateName(event.to)))
                .Bind(6, event.detail)
                .Run();
        });
    };
    if (const int rc = write(); Recover(rc))
        write();
}

void HistoryStore::SaveMonitoredHosts(const std::vector<std::string>& hosts) {
    if (!db_)
        return;
    auto write = [&]() {
        return db_->Write([&]() {
            int rc = db_->Exec("DELETE FROM monitored");
            Statement add(db_->handle, "INSERT INTO monitored(position, host) VALUES(?1, ?2)");
            for (size_t i = 0; rc == SQLITE_OK && i < hosts.size(); ++i) {
                add.Reset();
                rc = add.Bind(1, int64_t(i)).Bind(2, hosts[i]).Run();
            }
            return rc;
        });
    };
    if (const int rc = write(); Recover(rc))
        write();
}

std::vector<std::string> HistoryStore::MonitoredHosts() const {
    std::vector<std::string> hosts;
    if (!db_)
        return hosts;
    Statement get(db_->handle, "SELECT host FROM monitored ORDER BY position");
    while (get.Step())
        hosts.push_back(get.Text(0));
    return hosts;
}

std::vector<HistoryEvent> HistoryStore::Events(int64_t fromMs, int64_t toMs) const {
    std::vector<HistoryEvent> events;
    if (!db_)
        return events;
    Statement get(db_->handle, "SELECT time_ms, host, address, from_state, to_state, detail "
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

std::vector<HistoryRow> HistoryStore::Read(const std::string& host, int64_t fromMs, int64_t toMs,
                                           Resolution resolution) const {
    std::vector<HistoryRow> rows;
    if (!db_ || toMs < fromMs)
        return rows;
    if (resolution == Resolution::Auto) {
        // Samples while the whole range is still kept raw; minutes otherwise.
        const int64_t rawFrom = db_->Meta("raw_from", INT64_MIN / kMinuteMs) * kMinuteMs;
        const bool raw =
            toMs - fromMs <= int64_t(options_.rawKeepMinutes) * kMinuteMs && fromMs >= rawFrom;
        resolution = raw ? Resolution::Samples : Resolution::Minutes;
    }
    // Each of the host's addresses is read in the tables' own (host, time) order, with no sort;
    // a host seen at several addresses has its rows merged by time.
    std::vector<std::pair<int64_t, std::string>> ids;
    {
        Statement get(db_->handle, "SELECT id, address FROM hosts WHERE host = ?1 ORDER BY id");
        get.Bind(1, host);
        while (get.Step())
            ids.emplace_back(get.Int(0), get.Text(1));
    }
    auto merge = [&](size_t addresses) {
        if (addresses > 1)
            std::stable_sort(rows.begin(), rows.end(),
                             [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; });
        return rows;
    };
    if (resolution == Resolution::Samples) {
        Statement get(db_->handle, "SELECT time_ms, rtt_us FROM samples WHERE host_id = ?1 AND "
                                   "time_ms >= ?2 AND time_ms <= ?3 ORDER BY time_ms");
        for (const auto& [id, address] : ids) {
            get.Reset();
            get.Bind(1, id).Bind(2, fromMs).Bind(3, toMs);
            while (get.Step()) {
                HistoryRow& row = rows.emplace_back();
                row.host = host;
                row.address = address;
                row.timeMs = get.Int(0);
                row.rttMs = get.Ms(1);
                row.lost = row.rttMs ? 0 : 1;
            }
        }
        return merge(ids.size());
    }
    // Minutes below rolled_to are stored; those from there on (the minute still running among
    // them) are rolled up from the samples as they are read.
    const int64_t first = FloorMinute(fromMs);
    const int64_t end = FloorMinute(toMs) + 1;
    const int64_t rolledTo = std::clamp(db_->Meta("rolled_to", first), first, end);
    Statement stored(db_->handle,
                     "SELECT minute, sent, lost, min_us, avg_us, max_us, stddev_us FROM minutes "
                     "WHERE host_id = ?1 AND minute >= ?2 AND minute < ?3 ORDER BY minute");
    const std::string live = std::string("SELECT minute, sent, lost, min_us, avg_us, max_us, "
                                         "stddev_us FROM (") +
                             kRollUp + ") ORDER BY minute";
    Statement computed(db_->handle, live.c_str());
    for (const auto& [id, address] : ids) {
        for (Statement* get : {&stored, &computed}) {
            get->Reset();
            if (get == &stored)
                get->Bind(1, id).Bind(2, first).Bind(3, rolledTo);
            else
                get->Bind(1, rolledTo).Bind(2, end).Bind(3, id);
            while (get->Step()) {
                HistoryRow& row = rows.emplace_back();
                row.host = host;
                row.address = address;
                row.timeMs = get->Int(0) * kMinuteMs;
                row.spanS = 60;
                row.sent = int32_t(get->Int(1));
                row.lost = int32_t(get->Int(2));
                row.minMs = get->Ms(3);
                row.rttMs = get->Ms(4);
                row.maxMs = get->Ms(5);
                row.stddevMs = get->Ms(6);
                if (get == &computed) { // as a stored minute would give them: whole microseconds
                    for (auto* value : {&row.rttMs, &row.stddevMs})
                        if (*value)
                            **value = std::round(**value * 1000.0) / 1000.0;
                }
            }
        }
    }
    return merge(ids.size());
}

void HistoryStore::Maintain(int64_t nowMs) {
    if (!db_)
        return;
    const int64_t finished = FloorMinute(nowMs); // minutes before this one are over
    const int64_t rawCutoff = FloorMinute(nowMs - int64_t(options_.rawKeepMinutes) * kMinuteMs);
    const int64_t keepFrom = FloorMinute(nowMs - int64_t(options_.retentionDays) * 86400000);
    auto write = [&]() {
        return db_->Write([&]() {
            int rc = SQLITE_OK;
            const int64_t rawFrom = db_->Meta("raw_from", INT64_MIN / kMinuteMs);
            int64_t rolledTo = db_->Meta("rolled_to", INT64_MIN);
            if (rolledTo == INT64_MIN) {
                Statement oldest(db_->handle, "SELECT min(time_ms) FROM samples");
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
                Statement roll(db_->handle, sql.c_str());
                rc = roll.Bind(1, start).Bind(2, finished).BindNull(3).Run();
            }
            if (rc == SQLITE_OK)
                rc = db_->SetMeta("rolled_to", std::max(rolledTo, finished));
            // Samples go only once their minutes are rolled up.
            const int64_t dropBelow = std::min(rawCutoff, std::max(rolledTo, finished));
            if (rc == SQLITE_OK && dropBelow > rawFrom) {
                Statement drop(db_->handle,
                               "DELETE FROM samples WHERE host_id IN (SELECT id FROM hosts) "
                               "AND time_ms < ?1");
                rc = drop.Bind(1, dropBelow * kMinuteMs).Run();
                if (rc == SQLITE_OK)
                    rc = db_->SetMeta("raw_from", dropBelow);
            }
            if (rc == SQLITE_OK) {
                Statement drop(db_->handle,
                               "DELETE FROM minutes WHERE host_id IN (SELECT id FROM hosts) "
                               "AND minute < ?1");
                rc = drop.Bind(1, keepFrom).Run();
            }
            if (rc == SQLITE_OK) {
                Statement drop(db_->handle, "DELETE FROM events WHERE time_ms < ?1");
                rc = drop.Bind(1, keepFrom * kMinuteMs).Run();
            }
            return rc;
        });
    };
    if (const int rc = write(); Recover(rc))
        write();
}

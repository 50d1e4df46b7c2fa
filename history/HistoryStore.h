#pragma once

#include "HistoryRow.h"
#include "HostState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// The monitor's kept history in one SQLite file: raw samples for a recent window, minute
// roll-ups for retentionDays, state changes and the hosts monitored last. Several processes may
// use the same file at once. In one process every writing store of a file shares one
// connection (taken in turn, from any thread): a second connection's descriptors would come
// and go beside the first, and closing any descriptor of the file drops all of this process's
// locks on it. Rows that the file cannot take yet (another process holds it, the disk is full)
// wait in memory within a bound and are written once it can; a file removed or replaced while
// in use is noticed within seconds and started afresh.
class HistoryStore {
public:
    struct Options {
        std::string path;
        int retentionDays = 30;
        // Raw samples are kept this long; 65 min keeps the 5 min and 1 h ranges in samples.
        int rawKeepMinutes = 65;
        // For a reader (`sondrel-cli history`): a connection of its own that makes nothing,
        // a missing file is a Problem(), and nothing is written beside the file (a cleanly
        // closed file or read-only media is read as it is).
        bool readOnly = false;
    };

    // $XDG_DATA_HOME/sondrel/monitor.db, else ~/.local/share/sondrel/monitor.db
    static std::string DefaultPath();

    // Never throws for an unusable place: goes on in memory and says why in Problem().
    explicit HistoryStore(Options options);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    bool Persistent() const;     // false once it is working in memory
    std::string Problem() const; // the one clear line of what is wrong now ("" when fine)
    // The lines said since this store last asked (in memory only, the disk full and free again,
    // the file removed and started afresh), each once per store.
    std::vector<std::string> TakeNotices();

    // One transaction (one round). Never waits for another store of this process using the
    // file (a long read): the rows then go with the next Append.
    void Append(const std::vector<HistoryRow>& samples);
    void AppendEvent(const HistoryEvent& event);

    enum class Resolution { Auto, Samples, Minutes };
    std::vector<HistoryRow> Read(const std::string& host, int64_t fromMs, int64_t toMs,
                                 Resolution resolution = Resolution::Auto) const;
    // The same rows handed over one at a time as they are read, in bounded memory; how many.
    // `each` must not use this store's file.
    size_t ForEach(const std::string& host, int64_t fromMs, int64_t toMs, Resolution resolution,
                   const std::function<void(const HistoryRow&)>& each) const;
    std::vector<HistoryEvent> Events(int64_t fromMs, int64_t toMs) const;
    std::vector<std::string> MonitoredHosts() const; // what was monitored last time
    void SaveMonitoredHosts(const std::vector<std::string>& hosts);

    // Rolls up finished minutes and deletes what is past retention; idempotent, cheap enough to
    // call each minute, safe with another process doing the same.
    void Maintain(int64_t nowMs);

    const Options& GetOptions() const { return options_; }

    struct Db;     // one connection
    struct Shared; // the file's connection in this process, and what waits to be written

private:
    Options options_;
    std::shared_ptr<Shared> shared_;
    uint64_t noticesSeen_ = 0;
};

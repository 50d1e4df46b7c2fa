#pragma once

#include "HistoryRow.h"
#include "HostState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// The monitor's kept history in one SQLite file: raw samples for a recent window, minute
// roll-ups for retentionDays, state changes and the hosts monitored last. Several processes may
// use the same file at once. One connection: use one HistoryStore per thread.
class HistoryStore {
public:
    struct Options {
        std::string path;
        int retentionDays = 30;
        // Raw samples are kept this long; 65 min keeps the 5 min and 1 h ranges in samples.
        int rawKeepMinutes = 65;
        // For a reader (`sondrel-cli history`): nothing is made, a missing file is a Problem(),
        // and what it finds is never changed.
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
    std::string Problem() const; // the one clear line why not ("" when fine)

    void Append(const std::vector<HistoryRow>& samples); // one transaction (one round)
    void AppendEvent(const HistoryEvent& event);

    enum class Resolution { Auto, Samples, Minutes };
    std::vector<HistoryRow> Read(const std::string& host, int64_t fromMs, int64_t toMs,
                                 Resolution resolution = Resolution::Auto) const;
    std::vector<HistoryEvent> Events(int64_t fromMs, int64_t toMs) const;
    std::vector<std::string> MonitoredHosts() const; // what was monitored last time
    void SaveMonitoredHosts(const std::vector<std::string>& hosts);

    // Rolls up finished minutes and deletes what is past retention; idempotent, cheap enough to
    // call each minute, safe with another process doing the same.
    void Maintain(int64_t nowMs);

    const Options& GetOptions() const { return options_; }

    struct Db; // the connection and what this process keeps beside it

private:
    // After a failed write: false when it may simply be retried later (another process holds
    // the file); true when the store has gone over to memory and the write should be redone.
    bool Recover(int rc);
    Options options_;
    std::unique_ptr<Db> db_;
    std::string problem_;
    bool persistent_ = false;
};

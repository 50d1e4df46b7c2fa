#pragma once

#include <string>
#include <vector>

#include "UniqueFd.h"

// The one monitor writing a history file: an flock on "<file>.lock" beside it (0600, never the
// database itself, whose locks are SQLite's), which dies with its holder however it ends. The
// holder writes who it is and the hosts it monitors into the lock file, so that a window
// opened meanwhile can show that monitor's hosts instead of probing them a second time.
class HistoryWriterLock {
public:
    struct Holder {
        long pid = 0;
        std::string who; // "sondrel-cli monitor", "Sondrel Monitor window"
        std::vector<std::string> hosts;
    };

    // Tries once, never waits. `dbPath` as the user gave it.
    HistoryWriterLock(const std::string& dbPath, std::string who);
    HistoryWriterLock(const HistoryWriterLock&) = delete;
    HistoryWriterLock& operator=(const HistoryWriterLock&) = delete;

    bool Held() const { return held_; }
    // Another monitor holds the file: true, and Holder() says which.
    bool TakenByAnother() const { return taken_; }
    // Why there is no lock at all (a folder that cannot be used: history stays in memory then,
    // and there is nothing to share); "" otherwise.
    const std::string& Problem() const { return problem_; }
    const std::string& LockPath() const { return lockPath_; }

    // The holder as its lock file says, read again.
    Holder ReadHolder() const;
    // The one line a second monitor is told.
    std::string TakenLine() const;
    // While held: the hosts this monitor probes, for a window beside it.
    void SetHosts(const std::vector<std::string>& hosts);
    // While another holds it: false once that monitor has ended (the lock is then left free).
    bool StillTakenByAnother();

private:
    void WriteHolder(const std::vector<std::string>& hosts);

    std::string who_, lockPath_, problem_;
    UniqueFd fd_;
    bool held_ = false, taken_ = false;
};

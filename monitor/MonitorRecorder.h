#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MonitorSink.h"

class HistoryStore;

// Writes every round's samples and every change of state to a history store, keeps the list
// of monitored hosts there, runs the store's upkeep about once a minute, and forwards all of
// it to `next` (the console or the window). Each line the store says of its file (in memory
// only, the disk full and free again, the file started afresh) is passed on once through
// Notice; monitoring goes on.
class MonitorRecorder : public MonitorSink {
public:
    MonitorRecorder(HistoryStore& store, MonitorSink& next);

    void HostAdded(const std::string& host, const std::string& address) override;
    void HostFailed(const std::string& host, const std::string& message) override;
    void HostLookupFailed(const std::string& host, const std::string& message,
                          int64_t retryInMs) override;
    void HostRemoved(const std::string& host) override;
    void RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) override;
    void StateChanged(const HistoryEvent& event) override;
    void Notice(const std::string& message) override;

private:
    void CheckProblem();

    HistoryStore& store_;
    MonitorSink& next_;
    int64_t lastMaintainMs_ = 0;
};

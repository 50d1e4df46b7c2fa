#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MonitorOptions.h"

// What another thread may change while a monitor runs. Every change wakes the monitor at once.
class MonitorControl {
public:
    MonitorControl();
    ~MonitorControl();
    MonitorControl(const MonitorControl&) = delete;
    MonitorControl& operator=(const MonitorControl&) = delete;

    void Stop();
    // Hosts as typed; one already monitored is not added twice.
    void AddHosts(std::vector<std::string> hosts);
    void RemoveHost(const std::string& host);
    // Clamped to kMinMonitorIntervalMs..kMaxMonitorIntervalMs.
    void SetIntervalMs(int64_t ms);
    // The rules every host is judged by from its next sample on.
    void SetRules(const AlertRules& rules);

    bool StopRequested() const;
    int64_t IntervalMs() const { return intervalMs_; }
    int Descriptor() const { return wake_; }
    void TakeWake() const;

    // The additions and removals asked for since the last call, in order (monitor's side).
    struct HostChange {
        bool add = true;
        std::string host;
    };
    std::vector<HostChange> TakeHostChanges();
    // New rules set since the last call, if any (monitor's side).
    std::optional<AlertRules> TakeRules();

    // Read between steps as well (the console's Ctrl-C), and a descriptor that turns
    // readable (and stays so) when it turns true, so that the monitor wakes for it (-1: none).
    std::function<bool()> ExternalStop;
    int ExternalStopDescriptor = -1;

private:
    void Wake();

    std::atomic<bool> stop_{false};
    std::atomic<int64_t> intervalMs_{kDefaultMonitorIntervalMs};
    std::mutex mutex_; // guards changes_ and rules_ only
    std::vector<HostChange> changes_;
    std::optional<AlertRules> rules_;
    int wake_ = -1;
};

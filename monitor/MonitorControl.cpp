/*
 * Passes changes from another thread to a running monitor, then wakes it through an eventfd.
 * Setters store the value, either under the mutex or in an atomic, and then add 1 to the eventfd.
 * The monitor watches Descriptor and calls TakeWake to drain it. It then calls TakeHostChanges and
 * TakeRules to collect what was queued.
 */
#include "MonitorControl.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

// Non-blocking, so TakeWake returns at once when nothing was written instead of holding the loop.
MonitorControl::MonitorControl() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

MonitorControl::~MonitorControl() {
    ::close(wake_);
}

void MonitorControl::Wake() {
    const uint64_t one = 1;
    // A failed write is ignored: a wake that is already pending makes the descriptor readable
    // anyway.
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void MonitorControl::TakeWake() const {
    uint64_t count = 0;
    // One read resets the counter to 0, so any number of Wakes is drained at once.
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
}

void MonitorControl::Stop() {
    stop_ = true;
    Wake();
}

void MonitorControl::AddHosts(std::vector<std::string> hosts) {
    {
        std::lock_guard lock(mutex_);
        for (auto& host : hosts)
            changes_.push_back({true, std::move(host)});
    }
    Wake();
}

void MonitorControl::RemoveHost(const std::string& host) {
    {
        std::lock_guard lock(mutex_);
        changes_.push_back({false, host});
    }
    Wake();
}

void MonitorControl::SetIntervalMs(int64_t ms) {
    // For example, 50 becomes 100 and 5,000,000 becomes 3,600,000.
    intervalMs_ = std::clamp(ms, kMinMonitorIntervalMs, kMaxMonitorIntervalMs);
    Wake();
}

void MonitorControl::SetRules(const AlertRules& rules) {
    {
        std::lock_guard lock(mutex_);
        rules_ = rules;
    }
    Wake();
}

std::optional<AlertRules> MonitorControl::TakeRules() {
    std::lock_guard lock(mutex_);
    // Leaves nullopt behind, so each set of rules is handed over once.
    return std::exchange(rules_, std::nullopt);
}

bool MonitorControl::StopRequested() const {
    return stop_ || (ExternalStop && ExternalStop());
}

std::vector<MonitorControl::HostChange> MonitorControl::TakeHostChanges() {
    std::lock_guard lock(mutex_);
    // Returns the changes in the order they were asked for and leaves the queue empty.
    return std::exchange(changes_, {});
}

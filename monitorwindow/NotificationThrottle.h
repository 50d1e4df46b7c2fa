#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HostState.h"

// At most one desktop notification per host per period: a change within the period of the
// host's last notification is held, and when the period is over the host's latest state is
// told (from the state last told), unless it is back where the last notification left it.
// Plain C++: the window feeds it the changes and its timer asks for what is due.
class NotificationThrottle {
public:
    explicit NotificationThrottle(int64_t periodMs = 60'000) : periodMs_(periodMs) {}
    void SetPeriodMs(int64_t periodMs) { periodMs_ = periodMs; }
    int64_t PeriodMs() const { return periodMs_; }

    // The change to tell now, or none (held, or nothing new).
    std::optional<HistoryEvent> Offer(const HistoryEvent& event, int64_t nowMs);
    // The held changes whose period is over, one per host, each from the state last told.
    std::vector<HistoryEvent> Due(int64_t nowMs);
    // Nothing more about the host (no longer monitored).
    void Forget(const std::string& host) { hosts_.erase(host); }

private:
    struct Host {
        int64_t toldAtMs = 0;
        HostState told = HostState::Unknown;
        std::optional<HistoryEvent> held;
    };
    int64_t periodMs_;
    std::map<std::string, Host> hosts_;
};

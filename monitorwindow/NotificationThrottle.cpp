/*
 * Lets through at most one change per host per period: Offer tells or holds each change as it
 * arrives, and Due releases held ones once their period ends.
 */
#include "NotificationThrottle.h"

std::optional<HistoryEvent> NotificationThrottle::Offer(const HistoryEvent& event, int64_t nowMs) {
    auto [it, fresh] = hosts_.try_emplace(event.host);
    Host& host = it->second;
    // A host's first change is told at once, whatever the time.
    if (!fresh && nowMs - host.toldAtMs < periodMs_) {
        host.held = event;
        return std::nullopt;
    }
    host.toldAtMs = nowMs;
    host.told = event.to;
    host.held.reset();
    return event;
}

std::vector<HistoryEvent> NotificationThrottle::Due(int64_t nowMs) {
    std::vector<HistoryEvent> due;
    for (auto& [name, host] : hosts_) {
        if (!host.held || nowMs - host.toldAtMs < periodMs_)
            continue;
        HistoryEvent event = *host.held;
        host.held.reset();
        if (event.to == host.told)
            continue; // back where the last notification left it
        // Several changes held within one period collapse into one, reported from the state last
        // told.
        event.from = host.told;
        host.toldAtMs = nowMs;
        host.told = event.to;
        due.push_back(std::move(event));
    }
    return due;
}

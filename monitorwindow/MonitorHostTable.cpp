#include "MonitorHostTable.h"

#include <algorithm>
#include <cstdint>

bool MonitorHostTable::Add(const std::string& host) {
    if (Lookup(host))
        return false;
    hosts_.push_back(Host{host, {}, {}, HostState::Unknown, 0, {}});
    return true;
}

bool MonitorHostTable::Remove(const std::string& host) {
    const auto it =
        std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.host == host; });
    if (it == hosts_.end())
        return false;
    hosts_.erase(it);
    return true;
}

MonitorHostTable::Host* MonitorHostTable::Lookup(const std::string& host) {
    for (Host& h : hosts_)
        if (h.host == host)
            return &h;
    return nullptr;
}

const MonitorHostTable::Host* MonitorHostTable::Find(const std::string& host) const {
    return const_cast<MonitorHostTable*>(this)->Lookup(host);
}

std::vector<std::string> MonitorHostTable::Names() const {
    std::vector<std::string> names;
    for (const Host& h : hosts_)
        names.push_back(h.host);
    return names;
}

void MonitorHostTable::SetAddress(const std::string& host, const std::string& address) {
    if (Host* h = Lookup(host)) {
        h->address = address;
        h->problem.clear();
    }
}

void MonitorHostTable::SetProblem(const std::string& host, const std::string& message) {
    if (Host* h = Lookup(host))
        h->problem = message;
}

void MonitorHostTable::Apply(const std::string& host, const std::string& address, int64_t timeMs,
                             std::optional<double> rttMs, HostState state) {
    Host* h = Lookup(host);
    if (!h)
        return; // removed while its round was under way
    if (!address.empty())
        h->address = address;
    if (state != h->state) {
        h->state = state;
        h->changedMs = timeMs;
    }
    h->recent.push_back(Sample{timeMs, rttMs ? float(*rttMs) : -1.0f});
    while (!h->recent.empty() && h->recent.front().timeMs < timeMs - kKeepMs)
        h->recent.pop_front();
}

void MonitorHostTable::StateChanged(const std::string& host, HostState to, int64_t timeMs) {
    if (Host* h = Lookup(host)) {
        if (h->state != to || h->changedMs == 0)
            h->changedMs = timeMs;
        h->state = to;
    }
}

void MonitorHostTable::Preload(const std::string& host, const std::vector<HistoryRow>& rows) {
    Host* h = Lookup(host);
    if (!h)
        return;
    const int64_t firstLive = h->recent.empty() ? INT64_MAX : h->recent.front().timeMs;
    std::deque<Sample> merged;
    for (const HistoryRow& row : rows)
        if (row.timeMs < firstLive && row.spanS == 0)
            merged.push_back(Sample{row.timeMs, row.rttMs ? float(*row.rttMs) : -1.0f});
    for (const Sample& sample : h->recent)
        merged.push_back(sample);
    h->recent = std::move(merged);
    if (h->address.empty() && !rows.empty())
        h->address = rows.back().address;
}

std::vector<HistoryRow> MonitorHostTable::RowsIn(const std::string& host, int64_t fromMs,
                                                 int64_t toMs) const {
    std::vector<HistoryRow> rows;
    const Host* h = Find(host);
    if (!h)
        return rows;
    auto it = std::lower_bound(h->recent.begin(), h->recent.end(), fromMs,
                               [](const Sample& s, int64_t t) { return s.timeMs < t; });
    rows.reserve(size_t(h->recent.end() - it));
    for (; it != h->recent.end() && it->timeMs <= toMs; ++it) {
        HistoryRow& row = rows.emplace_back();
        row.timeMs = it->timeMs;
        if (it->rttMs >= 0)
            row.rttMs = double(it->rttMs);
        else
            row.lost = 1;
    }
    return rows;
}

/*
 * Keeps the window's hosts in a vector, searched linearly by the name as typed, with each host's
 * state, address and a shared log of recent samples. Apply appends each live sample and trims
 * whatever is older than kKeepMs. Preload rebuilds the log as a new object with stored history in
 * front, and counts the rebuild in `loads` so that readers can tell their copy is stale. RowsIn
 * turns the log back into history rows for a time window.
 */
#include "MonitorHostTable.h"

#include <algorithm>
#include <cstdint>

bool MonitorHostTable::Add(const std::string& host) {
    // Names compare exactly, so hosts that differ only in case are kept apart.
    if (Lookup(host))
        return false;
    Host h;
    h.host = host;
    hosts_.push_back(std::move(h));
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
    // Lookup changes nothing, so casting away const only reuses its search.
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
        // A known address clears any earlier problem, so the table shows the host's state again.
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
    // changedMs moves only on a real change, so Since counts from the first sample in the new
    // state.
    if (state != h->state) {
        h->state = state;
        h->changedMs = timeMs;
    }
    SampleLog& log = *h->recent;
    // A lost probe is stored as -1 ms; RowsIn reads any negative value back as one lost probe.
    log.push_back(Sample{timeMs, rttMs ? float(*rttMs) : -1.0f});
    ++h->appended;
    // Trimming is measured from this sample's time, which assumes samples arrive in time order.
    while (!log.empty() && log.front().timeMs < timeMs - kKeepMs)
        log.pop_front();
}

void MonitorHostTable::StateChanged(const std::string& host, HostState to, int64_t timeMs) {
    if (Host* h = Lookup(host)) {
        // A changedMs of 0 means unset, so the first call stamps it even when the state stays the
        // same.
        if (h->state != to || h->changedMs == 0)
            h->changedMs = timeMs;
        h->state = to;
    }
}

void MonitorHostTable::Preload(const std::string& host, const std::vector<HistoryRow>& rows) {
    Host* h = Lookup(host);
    if (!h)
        return;
    const SampleLog& log = *h->recent;
    const int64_t firstLive = log.empty() ? INT64_MAX : log.front().timeMs;
    auto merged = std::make_shared<SampleLog>();
    // Only rows earlier than the first live sample are taken, so stored rows never overlap live
    // ones. Rows with a nonzero spanS are skipped.
    for (const HistoryRow& row : rows)
        if (row.timeMs < firstLive && row.spanS == 0)
            merged->push_back(Sample{row.timeMs, row.rttMs ? float(*row.rttMs) : -1.0f});
    for (const Sample& sample : log)
        merged->push_back(sample);
    // A log of its own: the chart may still hold the old one until it is handed this.
    h->recent = std::move(merged);
    ++h->loads;
    // The last stored row's address is used until a live one arrives.
    if (h->address.empty() && !rows.empty())
        h->address = rows.back().address;
}

std::vector<HistoryRow> MonitorHostTable::RowsIn(const std::string& host, int64_t fromMs,
                                                 int64_t toMs) const {
    std::vector<HistoryRow> rows;
    const Host* h = Find(host);
    if (!h)
        return rows;
    const SampleLog& log = *h->recent;
    auto it = std::lower_bound(log.begin(), log.end(), fromMs,
                               [](const Sample& s, int64_t t) { return s.timeMs < t; });
    // Reserves room for every sample from fromMs onward. This is an upper bound, since the loop
    // may stop earlier at toMs.
    rows.reserve(size_t(log.end() - it));
    // Unlike the decimators, this treats toMs as inclusive.
    for (; it != log.end() && it->timeMs <= toMs; ++it) {
        HistoryRow& row = rows.emplace_back();
        row.timeMs = it->timeMs;
        if (it->rttMs >= 0)
            row.rttMs = double(it->rttMs);
        else
            row.lost = 1;
    }
    return rows;
}

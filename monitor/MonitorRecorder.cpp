#include "MonitorRecorder.h"

#include <algorithm>
#include <chrono>

#include "HistoryStore.h"

namespace {

constexpr int64_t kMaintainEveryMs = 60'000;

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

MonitorRecorder::MonitorRecorder(HistoryStore& store, MonitorSink& next)
    : store_(store), next_(next) {}

void MonitorRecorder::HostAdded(const std::string& host, const std::string& address) {
    if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
        hosts_.push_back(host);
        SaveHosts();
    }
    next_.HostAdded(host, address);
}

void MonitorRecorder::HostFailed(const std::string& host, const std::string& message) {
    CheckProblem();
    next_.HostFailed(host, message);
}

void MonitorRecorder::HostRemoved(const std::string& host) {
    if (std::erase(hosts_, host))
        SaveHosts();
    next_.HostRemoved(host);
}

void MonitorRecorder::RoundSettled(uint64_t round, const std::vector<MonitorSample>& samples) {
    std::vector<HistoryRow> rows;
    rows.reserve(samples.size());
    for (const auto& sample : samples) {
        HistoryRow row;
        row.host = sample.host;
        row.address = sample.address;
        row.timeMs = sample.timeMs;
        row.lost = sample.rttMs ? 0 : 1;
        row.rttMs = sample.rttMs;
        rows.push_back(std::move(row));
    }
    if (!rows.empty())
        store_.Append(rows);
    const int64_t now = WallMs();
    if (now - lastMaintainMs_ >= kMaintainEveryMs) {
        lastMaintainMs_ = now;
        store_.Maintain(now);
    }
    CheckProblem();
    next_.RoundSettled(round, samples);
}

void MonitorRecorder::StateChanged(const HistoryEvent& event) {
    store_.AppendEvent(event);
    CheckProblem();
    next_.StateChanged(event);
}

void MonitorRecorder::Notice(const std::string& message) {
    next_.Notice(message);
}

void MonitorRecorder::SaveHosts() {
    store_.SaveMonitoredHosts(hosts_);
    CheckProblem();
}

// The store goes on in memory when the disk fails it; that is told once, and monitoring goes on.
void MonitorRecorder::CheckProblem() {
    if (problemTold_)
        return;
    if (std::string problem = store_.Problem(); !problem.empty()) {
        problemTold_ = true;
        next_.Notice(problem);
    }
}

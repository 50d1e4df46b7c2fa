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

// The list of monitored hosts is the window's to keep (it saves it on every change): a console
// run into the same file must not replace what the window brings back.
void MonitorRecorder::HostAdded(const std::string& host, const std::string& address) {
    next_.HostAdded(host, address);
}

void MonitorRecorder::HostFailed(const std::string& host, const std::string& message) {
    CheckProblem();
    next_.HostFailed(host, message);
}

void MonitorRecorder::HostLookupFailed(const std::string& host, const std::string& message,
                                       int64_t retryInMs) {
    CheckProblem();
    next_.HostLookupFailed(host, message, retryInMs);
}

void MonitorRecorder::HostRemoved(const std::string& host) {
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

// What befalls the file (in memory only, a full disk and its end, the file started afresh) is
// told once each, and monitoring goes on.
void MonitorRecorder::CheckProblem() {
    for (const std::string& line : store_.TakeNotices())
        next_.Notice(line);
}

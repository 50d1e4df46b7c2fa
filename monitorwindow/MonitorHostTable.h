#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HistoryRow.h"
#include "HostState.h"
#include "MonitorFigures.h"

// What the window knows of each monitored host, in the order they were added: its address,
// state and when that last changed, and its latest samples in memory (the live ranges draw
// from here; longer ones read the history store). Touched on the window's thread only.
class MonitorHostTable {
public:
    // Samples older than this are let go (the longest range drawn from memory is an hour).
    static constexpr int64_t kKeepMs = 65 * 60 * 1000;

    using Sample = CompactSample;
    struct Host {
        std::string host;    // as typed
        std::string address; // numeric, once known
        std::string problem; // why it is not monitored (unknown host), else ""
        HostState state = HostState::Unknown;
        int64_t changedMs = 0; // when the state last changed (0: not yet)
        // Shared with the chart, which reads it again when its view moves.
        std::shared_ptr<SampleLog> recent = std::make_shared<SampleLog>();
        uint64_t appended = 0; // samples ever appended to `recent`
        uint64_t loads = 0;    // times `recent` was rebuilt (what was read from it is stale)
    };

    // False when it is there already.
    bool Add(const std::string& host);
    bool Remove(const std::string& host);
    void SetAddress(const std::string& host, const std::string& address);
    void SetProblem(const std::string& host, const std::string& message);
    // A round's sample; the state it carries counts from now when it differs.
    void Apply(const std::string& host, const std::string& address, int64_t timeMs,
               std::optional<double> rttMs, HostState state);
    void StateChanged(const std::string& host, HostState to, int64_t timeMs);
    // Rows kept earlier (the history store's, on open) ahead of what arrives live.
    void Preload(const std::string& host, const std::vector<HistoryRow>& rows);

    const std::vector<Host>& Hosts() const { return hosts_; }
    const Host* Find(const std::string& host) const;
    std::vector<std::string> Names() const;
    // The host's samples in memory within [fromMs, toMs], as history rows without the host's
    // name and address (the caller knows them).
    std::vector<HistoryRow> RowsIn(const std::string& host, int64_t fromMs, int64_t toMs) const;

private:
    Host* Lookup(const std::string& host);
    std::vector<Host> hosts_;
};

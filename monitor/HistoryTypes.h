/*
 * Declares the data the monitor shares with the history store: one row of probe results per host
 * and time, the four host states with printable names, and a state-change event with its reason.
 */
#pragma once

// Until the history store's own headers land: the shapes the monitor shares with it.
#include <cstdint>
#include <optional>
#include <string>

struct HistoryRow {
    std::string host;
    std::string address;
    int64_t timeMs = 0;
    int32_t spanS = 0;
    int32_t sent = 1;
    int32_t lost = 0;
    std::optional<double> rttMs;
    std::optional<double> minMs, maxMs, stddevMs;
};

enum class HostState { Unknown, Up, Down, Degraded };
// Unknown falls through to the final return.
inline const char* HostStateName(HostState state) {
    switch (state) {
    case HostState::Up:
        return "Up";
    case HostState::Down:
        return "Down";
    case HostState::Degraded:
        return "Degraded";
    case HostState::Unknown:
        break;
    }
    return "Unknown";
}

struct HistoryEvent {
    std::string host, address;
    int64_t timeMs = 0;
    HostState from = HostState::Unknown, to = HostState::Unknown;
    std::string detail;
};

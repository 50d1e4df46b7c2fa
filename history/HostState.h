#pragma once

#include <cstdint>
#include <string>

// A monitored host's state as the alert rules see it.
enum class HostState { Unknown, Up, Down, Degraded };

// "Unknown", "Up", "Down", "Degraded".
const char* HostStateName(HostState state);
// The reverse of HostStateName; Unknown for anything else.
HostState HostStateFromName(const std::string& name);

// One change of a host's state, kept in the history.
struct HistoryEvent {
    std::string host, address;
    int64_t timeMs = 0;
    HostState from = HostState::Unknown;
    HostState to = HostState::Unknown;
    std::string detail;
};

/*
 * Converts a HostState to its name and back; the reverse tries each state in kStates against
 * HostStateName, so both directions rest on the one switch.
 */
#include "HostState.h"

namespace {
constexpr HostState kStates[] = {HostState::Unknown, HostState::Up, HostState::Down,
                                 HostState::Degraded};
}

const char* HostStateName(HostState state) {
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

HostState HostStateFromName(const std::string& name) {
    for (HostState state : kStates)
        if (name == HostStateName(state))
            return state;
    return HostState::Unknown;
}

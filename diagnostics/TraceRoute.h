#pragma once

#include <cstdint>
#include <string>

#include "CommandOptions.h"
#include "CommandReport.h"

class CommandHost;

// The time-to-live field holds at most this; a trace that gets this far without reaching
// its target ends with the hop-limit line.
constexpr int32_t kTraceHopLimit = 255;

// What a trace leaves behind.
struct TraceSummary {
    std::string target;          // the address traced; empty when the host was unknown
    bool targetAnswered = false; // the target's own echo made a hop line
};

// Lists the routers on the way to `typed` (a name or an address), one line per hop, until
// the target answers, a router reports it unreachable, Esc is pressed or the hop limit is
// reached. A stop request from before the trace does not count; none is left after it.
// A failure of the echo client propagates (the stop request is still cleared).
TraceSummary RunTraceRoute(const std::string& typed, const TraceOptions& options,
                           CommandHost& host);

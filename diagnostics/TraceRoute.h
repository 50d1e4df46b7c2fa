#pragma once

#include <cstdint>

class CommandHost;

// How long each echo of a trace waits for its answer.
constexpr int32_t kTraceReceiveTimeoutMs = 5000;

// The time-to-live field holds at most this; a trace that gets this far without reaching
// its target ends with the hop-limit line.
constexpr int32_t kTraceHopLimit = 255;

// Tools > Trace Route: asks for a host and lists the routers on the way there, one line per
// hop, until the target answers, a router reports it unreachable, Esc is pressed or the hop
// limit is reached. `receiveTimeout` is there for tests that cannot wait five seconds per
// silent hop; the window always passes the default.
void TraceRoute1Click(CommandHost& host, int32_t receiveTimeout = kTraceReceiveTimeoutMs);

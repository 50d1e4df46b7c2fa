#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "CommandFailure.h"
#include "CommandResult.h"
#include "HostPingStatistics.h"

// What a command reports as it runs, as values: its results, its failures and the points of
// its run a listing marks (a start, an end). The front ends render them: the window and the
// console's text mode as pane lines (PaneLines), the console's JSON mode as objects.

// Host ping: its four echoes start. `reverseName` is the address's name when it has one;
// `hostPart` is what was typed, named in the header when it was a name.
struct HostPingStarted {
    std::string address;
    std::string hostPart;
    std::string reverseName;
    bool inputIsName = false;
};
// Host ping: an echo that failed before any answer could come (no raw socket, a send error);
// it counts as lost.
struct EchoLost {};
// Host ping: done, with its counters.
struct HostPingFinished {
    std::string address;
    HostPingCounters counters;
};

// Range scan: the first and last address it pings.
struct ScanStarted {
    std::string first;
    std::string last;
};
// Range scan: done or stopped (by Esc or Ctrl-C) after `lastAddress`, with the addresses
// that answered.
struct ScanFinished {
    std::string lastAddress;
    int32_t listed = 0;
    bool stopped = false;
};

// Trace route: the target found, and its reverse name (empty when it has none).
struct TraceStarted {
    std::string target;
    std::string reverseName;
};
// The trace's closing line, also the window's status text after a trace.
inline constexpr char kTraceComplete[] = "Trace complete.";
// Trace route: done, or stopped by the user.
struct TraceFinished {
    bool stopped = false;
};

using CommandReport =
    std::variant<CommandResult, CommandFailure, HostPingStarted, EchoLost, HostPingFinished,
                 ScanStarted, ScanFinished, TraceStarted, TraceFinished>;

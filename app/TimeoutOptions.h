#pragma once

#include <string>

class WindowControls;
struct TraceOptions;
struct WindowRunState;

// The two timeout dialogs of the Options menu. Cancel changes nothing; a text that is not
// all digits is ignored without a word; the empty text and a number beyond the 32-bit
// range throw EConvertError, which ends the command and leaves every value as it was.

// Asks for the host ping timeout; after OK also puts it into the window's ICMP client.
void HostPingTimeout1Click(WindowControls& window, WindowRunState& state);

// Asks for the scan timeout; a range scan reads it when it starts.
void RangePingTimeout1Click(WindowControls& window, WindowRunState& state);

// Options > Trace Route Probe...: what Trace Route (and a new Watch Route window) probes with,
// typed as "icmp", "udp [PORT] [flows N]" or "tcp [PORT] [flows N]" (N fixed flows, 1 to
// kMostFlows, each hop probed once per flow). Cancel or a text it cannot read changes nothing.
void TraceProbe1Click(WindowControls& window, WindowRunState& state);

// Reads such a text (any case, blanks around) into the options' kind, port and flow count (1
// when not given); false, leaving
// them, for anything else.
bool ReadTraceProbe(const std::string& text, TraceOptions& options);
// The text that stands for the options' kind, port and flow count.
std::string TraceProbeText(const TraceOptions& options);

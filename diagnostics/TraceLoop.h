#pragma once

#include <string>

#include "CommandOptions.h"
#include "IpAddress.h"

class CommandHost;

// The hop lines of a trace to `target`, one walk for every probe kind, until the target
// answers, a router reports it unreachable, Esc, or the kind's hop limit (ICMP echo: the TTL
// field's 255; UDP and TCP: options.maxHops). Each hop's line is "  N\t<time>\tADDRESS\tNAME",
// with the hop's network after the address when the AS lookups are on. ICMP echo: one echo to
// the target per hop, a router's time-exceeded report followed by an echo of the router's
// own, whose answer makes the line. UDP and TCP: one probe per flow, settled together, each
// address listed with the flows that saw it; a UDP trace sends its datagrams whole, from the
// outgoing interface's MTU down, and probes a hop again smaller when told of a smaller MTU.
// True when the target answered. Raises what the echo client and the sockets raise.
bool TraceLoop(CommandHost& host, const IpAddress& target, const TraceOptions& options);

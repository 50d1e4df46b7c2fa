#pragma once

#include <cstdint>
#include <string>

#include "CommandOptions.h"
#include "IpAddress.h"

class CommandHost;

// The hop lines of a UDP or TCP trace to `target`: at each TTL one probe per flow, until the
// target answers (UDP: its port is unreachable; TCP: it accepts or refuses), a router reports
// it unreachable, Esc, or options.maxHops. A UDP trace sends its datagrams whole (don't
// fragment), from the outgoing interface's MTU down: a report of a smaller MTU is noted at the
// hop and the hop probed again that small. Needs no right: ordinary sockets only. True when the
// target answered. Raises what the sockets raise.
bool FlowTraceLoop(CommandHost& host, const IpAddress& target, const TraceOptions& options);

#pragma once

#include <cstdint>

#include "MonitorControl.h"
#include "MonitorOptions.h"
#include "MonitorSink.h"

class ProbeTransport;
class SequenceSpace;
class ProbeClock;

struct MonitorSummary {
    uint64_t rounds = 0;      // rounds settled
    bool anyAnswered = false; // any host answered any probe
};

// Pings every host once per interval through one probe scheduler, the sends of a round spread
// over the interval, until the rounds are done (and have settled), or a stop. Names are
// resolved once, when a host is added. The control's interval is taken from `options` at the
// start. Raises when no raw socket can be had at all.
MonitorSummary RunMonitor(const MonitorOptions& options, MonitorSink& sink,
                          MonitorControl& control);
// The same over a given transport and sequence space (scripted hosts).
MonitorSummary RunMonitor(const MonitorOptions& options, MonitorSink& sink, MonitorControl& control,
                          ProbeTransport& transport, SequenceSpace& space);

#pragma once

#include <optional>
#include <string>

#include "HistoryStore.h"
#include "MetricsRegistry.h"
#include "Monitor.h"
#include "MonitorControl.h"
#include "MonitorOptions.h"
#include "MonitorRecorder.h"
#include "MonitorSink.h"

// What a monitor session is built from, in either front end: what to monitor and how, the
// history file (empty: the default one), and the metrics registry to keep up to date (none:
// no metrics).
struct MonitorSessionSetup {
    MonitorOptions options;
    std::string dbPath;
    MetricsRegistry* metrics = nullptr;
};

// One monitor session as both front ends run it: the history store it records into, the
// recorder, the metrics (when asked) and then the front end's own sink, in that order. Built
// and run on the thread that monitors: the store is that thread's own.
class MonitorSession {
public:
    MonitorSession(MonitorSessionSetup setup, MonitorSink& frontEnd);
    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    // Monitors until its rounds are done or `control` stops it.
    MonitorSummary Run(MonitorControl& control);

    const MonitorOptions& Options() const { return options_; }
    const HistoryStore& Store() const { return store_; }

private:
    MonitorOptions options_;
    HistoryStore store_;
    std::optional<MetricsSink> metrics_;
    MonitorRecorder recorder_;
};

#include "MonitorSession.h"

#include <utility>

namespace {

HistoryStore::Options StoreOptions(const std::string& path) {
    HistoryStore::Options options;
    options.path = path.empty() ? HistoryStore::DefaultPath() : path;
    return options;
}

// The metrics go between the recorder and the front end when there is a registry to keep.
std::optional<MetricsSink> MetricsIfAsked(MetricsRegistry* registry, MonitorSink& frontEnd) {
    if (!registry)
        return std::nullopt;
    return std::optional<MetricsSink>(std::in_place, *registry, frontEnd);
}

} // namespace

// A store that cannot keep the history on disk says so through the recorder's Notice; the
// monitoring goes on.
MonitorSession::MonitorSession(MonitorSessionSetup setup, MonitorSink& frontEnd)
    : options_(std::move(setup.options)), store_(StoreOptions(setup.dbPath)),
      metrics_(MetricsIfAsked(setup.metrics, frontEnd)),
      recorder_(store_, metrics_ ? static_cast<MonitorSink&>(*metrics_) : frontEnd) {}

MonitorSummary MonitorSession::Run(MonitorControl& control) {
    return RunMonitor(options_, recorder_, control);
}

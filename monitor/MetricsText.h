#pragma once

#include <string>
#include <vector>

#include "MetricsRegistry.h"

// Prometheus's text exposition format (version 0.0.4) of the hosts' figures: for each host
// sondrel_ping_rtt_seconds (a histogram with the upper `bounds`), sondrel_ping_sent_total,
// sondrel_ping_received_total, sondrel_host_up (Degraded counts as up: it answers) and
// sondrel_host_state (one series per state, labelled state), labelled host and address.
std::string MetricsText(const std::vector<HostMetrics>& hosts, const std::vector<double>& bounds);

// The rounds' pace: sondrel_round_lateness_seconds (the latest round's),
// sondrel_round_lateness_max_seconds, sondrel_rounds_total and sondrel_rounds_late_total.
std::string RoundMetricsText(const RoundMetrics& rounds);

// A label value made valid UTF-8 (ValidUtf8), with backslash, double quote and line feed
// escaped.
std::string EscapeLabelValue(const std::string& value);

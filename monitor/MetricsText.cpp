#include "MetricsText.h"

#include <cstdio>
#include <sstream>

namespace {

// Shortest text that reads back as the same double; Prometheus reads Go's float syntax.
std::string Number(double value) {
    char text[32];
    double back = 0;
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::sscanf(text, "%lf", &back) == 1 && back == value)
            break;
    }
    return text;
}

std::string Labels(const HostMetrics& h, const std::string& extra = "") {
    std::string labels = "{host=\"" + EscapeLabelValue(h.host) + "\",address=\"" +
                         EscapeLabelValue(h.address) + "\"";
    if (!extra.empty())
        labels += "," + extra;
    return labels + "}";
}

} // namespace

std::string EscapeLabelValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string RoundMetricsText(const RoundMetrics& rounds) {
    std::ostringstream out;
    out << "# HELP sondrel_round_lateness_seconds How much later than planned the latest "
           "round's last probe went out.\n"
           "# TYPE sondrel_round_lateness_seconds gauge\n"
           "sondrel_round_lateness_seconds "
        << Number(rounds.lastLateSeconds)
        << "\n# HELP sondrel_round_lateness_max_seconds The most any round has been late.\n"
           "# TYPE sondrel_round_lateness_max_seconds gauge\n"
           "sondrel_round_lateness_max_seconds "
        << Number(rounds.lateSecondsMax)
        << "\n# HELP sondrel_rounds_total Rounds settled.\n"
           "# TYPE sondrel_rounds_total counter\n"
           "sondrel_rounds_total "
        << rounds.rounds
        << "\n# HELP sondrel_rounds_late_total Rounds with a probe sent later than planned.\n"
           "# TYPE sondrel_rounds_late_total counter\n"
           "sondrel_rounds_late_total "
        << rounds.lateRounds << '\n';
    return out.str();
}

std::string MetricsText(const std::vector<HostMetrics>& hosts) {
    std::ostringstream out;
    out << "# HELP sondrel_ping_rtt_seconds Round trip of the answered echo requests.\n"
           "# TYPE sondrel_ping_rtt_seconds histogram\n";
    const auto& bounds = MetricsRegistry::Bounds();
    for (const auto& h : hosts) {
        for (size_t i = 0; i < bounds.size(); ++i)
            out << "sondrel_ping_rtt_seconds_bucket"
                << Labels(h, "le=\"" + Number(bounds[i]) + "\"") << ' ' << h.buckets[i] << '\n';
        out << "sondrel_ping_rtt_seconds_bucket" << Labels(h, "le=\"+Inf\"") << ' ' << h.received
            << '\n';
        out << "sondrel_ping_rtt_seconds_sum" << Labels(h) << ' ' << Number(h.sumSeconds) << '\n';
        out << "sondrel_ping_rtt_seconds_count" << Labels(h) << ' ' << h.received << '\n';
    }
    out << "# HELP sondrel_ping_sent_total Echo requests sent whose outcome is known.\n"
           "# TYPE sondrel_ping_sent_total counter\n";
    for (const auto& h : hosts)
        out << "sondrel_ping_sent_total" << Labels(h) << ' ' << h.sent << '\n';
    out << "# HELP sondrel_ping_received_total Echo replies received in time.\n"
           "# TYPE sondrel_ping_received_total counter\n";
    for (const auto& h : hosts)
        out << "sondrel_ping_received_total" << Labels(h) << ' ' << h.received << '\n';
    out << "# HELP sondrel_host_up Whether the host is up (1) or down or not known yet (0).\n"
           "# TYPE sondrel_host_up gauge\n";
    for (const auto& h : hosts)
        out << "sondrel_host_up" << Labels(h) << ' ' << (h.up ? 1 : 0) << '\n';
    return out.str();
}

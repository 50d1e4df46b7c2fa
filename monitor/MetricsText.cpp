/*
 * Turns host and round figures into Prometheus text pages. The helpers format numbers so they read
 * back exactly and build each line's label set, with host and address escaped by EscapeLabelValue.
 * MetricsText writes each metric family's HELP and TYPE lines once, then one line per host, so
 * every family's series stay together.
 */
#include "MetricsText.h"

#include <cstdio>
#include <sstream>

#include "Utf8Text.h"

namespace {

// Shortest text that reads back as the same double; Prometheus reads Go's float syntax.
std::string Number(double value) {
    char text[32];
    double back = 0;
    // Tries 1 to 17 significant digits and keeps the first that reads back equal. For example, 0.1
    // already matches at precision 1. 17 digits are enough for any finite double, so the loop
    // never needs more.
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

std::string StateLabel(HostState state) {
    switch (state) {
    case HostState::Up:
        return "up";
    case HostState::Degraded:
        return "degraded";
    case HostState::Down:
        return "down";
    case HostState::Unknown:
        break;
    }
    // Unknown, and any value the switch does not name, reads as "unknown".
    return "unknown";
}

} // namespace

std::string EscapeLabelValue(const std::string& value) {
    // Prometheus refuses the whole page for one label value that is not UTF-8.
    const std::string text = ValidUtf8(value);
    std::string out;
    out.reserve(text.size());
    // Escapes byte by byte, so the order of the tests does not matter. Any other byte, already
    // valid UTF-8, is copied as it is.
    for (const char c : text) {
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

// Gauges go through Number. The two counters are integers streamed as they are.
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

std::string MetricsText(const std::vector<HostMetrics>& hosts, const std::vector<double>& bounds) {
    std::ostringstream out;
    out << "# HELP sondrel_ping_rtt_seconds Round trip of the answered echo requests.\n"
           "# TYPE sondrel_ping_rtt_seconds histogram\n";
    for (const auto& h : hosts) {
        // Bucket i pairs bounds[i] with h.buckets[i], so buckets must hold at least bounds.size()
        // entries. The +Inf bucket and _count both print received.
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
    out << "# HELP sondrel_host_up Whether the host answers: 1 when up or degraded, 0 when down or "
           "not known yet.\n"
           "# TYPE sondrel_host_up gauge\n";
    for (const auto& h : hosts) {
        // Degraded still answers, so it reads as 1 here.
        const bool up = h.state == HostState::Up || h.state == HostState::Degraded;
        out << "sondrel_host_up" << Labels(h) << ' ' << (up ? 1 : 0) << '\n';
    }
    // Every state's series is always there, 0 or 1, so that a rule can tell a state left from
    // a host no longer monitored.
    out << "# HELP sondrel_host_state The host's state: 1 for the current one, 0 for the others.\n"
           "# TYPE sondrel_host_state gauge\n";
    // Four lines per host, one per state, and only the one matching h.state is 1.
    for (const auto& h : hosts)
        for (const HostState state :
             {HostState::Up, HostState::Degraded, HostState::Down, HostState::Unknown})
            out << "sondrel_host_state" << Labels(h, "state=\"" + StateLabel(state) + "\"") << ' '
                << (h.state == state ? 1 : 0) << '\n';
    return out.str();
}

// The metrics page without a network: cumulative buckets, counters, up, and label escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetricsText.h"

namespace {

MonitorSample Sample(const std::string& host, std::optional<double> ms, HostState state) {
    MonitorSample s;
    s.host = host;
    s.address = "198.51.100.1";
    s.rttMs = ms;
    s.state = state;
    return s;
}

TEST(MetricsText, CountsAndCumulativeBuckets) {
    MetricsRegistry registry;
    registry.AddHost("a.lab", "198.51.100.1");
    registry.Observe(Sample("a.lab", 0.3, HostState::Unknown));
    registry.Observe(Sample("a.lab", 3, HostState::Up));
    registry.Observe(Sample("a.lab", std::nullopt, HostState::Up));
    registry.Observe(Sample("gone.lab", 1, HostState::Up)); // not monitored: ignored
    const std::string page = MetricsText(registry.Snapshot(), registry.Bounds());
    const std::string labels = "{host=\"a.lab\",address=\"198.51.100.1\"";
    for (const std::string& line : std::vector<std::string>{
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"0.0005\"} 1",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"0.002\"} 1",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"0.005\"} 2",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"5\"} 2",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"+Inf\"} 2",
             "sondrel_ping_rtt_seconds_sum" + labels + "} 0.0033",
             "sondrel_ping_rtt_seconds_count" + labels + "} 2",
             "sondrel_ping_sent_total" + labels + "} 3",
             "sondrel_ping_received_total" + labels + "} 2",
             "sondrel_host_up" + labels + "} 1",
             "# TYPE sondrel_ping_rtt_seconds histogram",
             "# TYPE sondrel_ping_sent_total counter",
         })
        EXPECT_NE(page.find(line + "\n"), std::string::npos) << line << "\n" << page;
    EXPECT_EQ(page.find("gone.lab"), std::string::npos);

    registry.Observe(Sample("a.lab", std::nullopt, HostState::Down));
    EXPECT_NE(MetricsText(registry.Snapshot(), registry.Bounds()).find("sondrel_host_up" + labels + "} 0\n"),
              std::string::npos);
    registry.RemoveHost("a.lab");
    EXPECT_EQ(MetricsText(registry.Snapshot(), registry.Bounds()).find("a.lab"), std::string::npos);
}

TEST(MetricsText, LabelValuesAreEscaped) {
    EXPECT_EQ(EscapeLabelValue(R"(a"b\c)"
                               "\nd"),
              R"(a\"b\\c\nd)");
    EXPECT_EQ(EscapeLabelValue("host.lab"), "host.lab");
}

} // namespace

// The metrics page without a network: cumulative buckets, counters, up and state, label
// escaping of any bytes, the histogram's bounds as --buckets reads them, and the little HTTP
// the server speaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetricsHttp.h"
#include "MetricsText.h"
#include "Utf8Text.h"

namespace {

// Builds one probe result for a host at a fixed address; a null `ms` stands for a probe that got
// no answer.
MonitorSample Sample(const std::string& host, std::optional<double> ms, HostState state) {
    MonitorSample s;
    s.host = host;
    s.address = "198.51.100.1";
    s.rttMs = ms;
    s.state = state;
    return s;
}

// Worked numbers: 0.3 ms and 3 ms become 0.0003 s and 0.003 s, so le="0.0005" and le="0.002" hold
// 1, every bound from 0.003 up holds 2, and the sum is 0.0033; the unanswered sample counts as
// sent but adds to neither received nor the histogram, giving sent 3, received 2 and count 2.
TEST(MetricsText, CountsAndCumulativeBuckets) {
    MetricsRegistry registry;
    registry.AddHost("a.lab", "198.51.100.1");
    registry.Observe(Sample("a.lab", 0.3, HostState::Unknown));
    registry.Observe(Sample("a.lab", 3, HostState::Up));
    registry.Observe(Sample("a.lab", std::nullopt, HostState::Up));
    registry.Observe(Sample("gone.lab", 1, HostState::Up)); // not monitored: ignored
    const std::string page = MetricsText(registry.Snapshot(), registry.Bounds());
    const std::string labels = "{host=\"a.lab\",address=\"198.51.100.1\"";
    // Each expected line is matched with its trailing newline, so a value that merely starts with
    // the expected number, such as 10 for 1, does not pass.
    for (const std::string& line : std::vector<std::string>{
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"0.0005\"} 1",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"0.002\"} 1",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"0.005\"} 2",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"0.003\"} 2",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"5\"} 2",
             "sondrel_ping_rtt_seconds_bucket" + labels + ",le=\"+Inf\"} 2",
             "sondrel_ping_rtt_seconds_sum" + labels + "} 0.0033",
             "sondrel_ping_rtt_seconds_count" + labels + "} 2",
             "sondrel_ping_sent_total" + labels + "} 3",
             "sondrel_ping_received_total" + labels + "} 2",
             "sondrel_host_up" + labels + "} 1",
             "sondrel_host_state" + labels + ",state=\"up\"} 1",
             "sondrel_host_state" + labels + ",state=\"degraded\"} 0",
             "sondrel_host_state" + labels + ",state=\"down\"} 0",
             "sondrel_host_state" + labels + ",state=\"unknown\"} 0",
             "# TYPE sondrel_ping_rtt_seconds histogram",
             "# TYPE sondrel_ping_sent_total counter",
         })
        EXPECT_NE(page.find(line + "\n"), std::string::npos) << line << "\n" << page;
    EXPECT_EQ(page.find("gone.lab"), std::string::npos);

    // Degraded still answers: up, and told apart by its state.
    registry.Observe(Sample("a.lab", 40, HostState::Degraded));
    // The page is rendered again after each further Observe; exactly one of the four state series
    // is 1, here degraded while up drops to 0.
    std::string next = MetricsText(registry.Snapshot(), registry.Bounds());
    EXPECT_NE(next.find("sondrel_host_up" + labels + "} 1\n"), std::string::npos);
    EXPECT_NE(next.find("sondrel_host_state" + labels + ",state=\"degraded\"} 1\n"),
              std::string::npos);
    EXPECT_NE(next.find("sondrel_host_state" + labels + ",state=\"up\"} 0\n"), std::string::npos);
    // Down turns host_up to 0; a sample with no RTT adds to sent but not to the histogram.
    registry.Observe(Sample("a.lab", std::nullopt, HostState::Down));
    next = MetricsText(registry.Snapshot(), registry.Bounds());
    EXPECT_NE(next.find("sondrel_host_up" + labels + "} 0\n"), std::string::npos);
    EXPECT_NE(next.find("sondrel_host_state" + labels + ",state=\"down\"} 1\n"), std::string::npos);
    // Removing the host drops every series carrying its label rather than zeroing them.
    registry.RemoveHost("a.lab");
    EXPECT_EQ(MetricsText(registry.Snapshot(), registry.Bounds()).find("a.lab"), std::string::npos);
}

// The three characters the text format escapes in label values: a quote, a backslash and a
// newline, the newline written as backslash-n; a plain name passes unchanged.
TEST(MetricsText, LabelValuesAreEscaped) {
    EXPECT_EQ(EscapeLabelValue(R"(a"b\c)"
                               "\nd"),
              R"(a\"b\\c\nd)");
    EXPECT_EQ(EscapeLabelValue("host.lab"), "host.lab");
    // Bytes that are not UTF-8 become \xHH text, its backslash escaped in turn.
    EXPECT_EQ(EscapeLabelValue("a\xff\"b"), R"(a\\xff\"b)");
}

// Well-formed input, multi-byte characters and an embedded NUL included, comes through unchanged;
// each byte of an ill-formed sequence, whether cut short, overlong, a surrogate or out of range,
// becomes the four characters \xHH.
TEST(Utf8Text, EveryByteThatIsNotWellFormedIsKeptAsAnEscape) {
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"plain.lab", "plain.lab"},
        {"caf\xc3\xa9 \xe2\x80\xae \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\xae \xf0\x9f\x98\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"cut\xc3", "cut\\xc3"},
        {"\xc0\xaf", "\\xc0\\xaf"},                   // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // past U+10FFFF
        {"\xe2\x80", "\\xe2\\x80"},
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    // The second check requires the output to be well-formed UTF-8 in every case, not only to
    // match the expected text.
    for (const auto& c : cases) {
        EXPECT_EQ(ValidUtf8(c.bytes), c.text) << c.bytes;
        EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.bytes))) << c.bytes;
    }
}

// Accepted: comma-separated plain decimal seconds, strictly increasing.
TEST(MetricsText, BucketsAreReadAsIncreasingSeconds) {
    std::vector<double> bounds;
    std::string error;
    ASSERT_TRUE(ParseMetricsBounds("0.001,0.0025,0.01,1", bounds, error)) << error;
    EXPECT_EQ(bounds, (std::vector<double>{0.001, 0.0025, 0.01, 1}));
    // Refused: empty input or fields, decreasing or repeated bounds, a sign, exponent, hex or
    // extra dot, inf and nan, zero, values over 3600, and a leading space; each error names
    // --buckets.
    for (const char* bad : {"", "0.01,0.001", "0.001,0.001", "1,,2", "-1", "1e-3", "inf", "nan",
                            "0", "3601", "0x10", "0.1.2", " 1", "."}) {
        // The sentinel 42 shows that a refused list leaves `bounds` as it was rather than partly
        // filled.
        bounds = {42};
        EXPECT_FALSE(ParseMetricsBounds(bad, bounds, error)) << bad;
        EXPECT_NE(error.find("--buckets"), std::string::npos);
        EXPECT_EQ(bounds, std::vector<double>{42}) << bad;
    }
    std::string many;
    // Builds "1,2,...,65", increasing and in range, so its length alone is why it is refused.
    for (int i = 1; i <= 65; ++i)
        many += (i > 1 ? "," : "") + std::to_string(i);
    EXPECT_FALSE(ParseMetricsBounds(many, bounds, error));

    // The page uses the bounds it was given; the defaults step finely between 1 and 100 ms.
    MetricsRegistry registry({0.01, 0.02});
    registry.AddHost("a.lab", "198.51.100.1");
    // 15 ms is 0.015 s: above 0.01 and at most 0.02, so the buckets read 0 and 1, and no default
    // bound such as 0.005 appears.
    registry.Observe(Sample("a.lab", 15, HostState::Up));
    const std::string page = MetricsText(registry.Snapshot(), registry.Bounds());
    EXPECT_NE(page.find(",le=\"0.01\"} 0\n"), std::string::npos) << page;
    EXPECT_NE(page.find(",le=\"0.02\"} 1\n"), std::string::npos) << page;
    EXPECT_EQ(page.find(",le=\"0.005\"}"), std::string::npos) << page;
    // Counts default bounds from 1 ms to 100 ms inclusive; at least 15 are required there.
    size_t fine = 0;
    for (const double bound : DefaultMetricsBounds())
        fine += bound >= 0.001 && bound <= 0.1;
    EXPECT_GE(fine, 15u);
}

// A verdict comes from the request head alone: Incomplete with status 0 until a blank line ends
// the headers, Metrics for GET or HEAD of /metrics with or without a query, over HTTP/1.0 or 1.1,
// with CRLF or bare LF; any announced body, chunked included, is refused with 413 even for GET,
// header names match regardless of case, and an oversized head is refused before its end arrives.
TEST(MetricsHttp, OneAnswerPerRequestAndNoBodyEverRead) {
    using Kind = MetricsHttpVerdict::Kind;
    const struct {
        std::string received;
        Kind kind;
        int status;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Metrics, 200},
        {"GET /metrics?x=1 HTTP/1.0\r\n\r\n", Kind::Metrics, 200},
        {"HEAD /metrics HTTP/1.1\n\n", Kind::Metrics, 200},
        {"GET /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Kind::Metrics, 200},
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n", Kind::Incomplete, 0},
        {"GET /metrics HTTP/1.1\r\ncontent-length: 3221225472\r\n\r\n", Kind::Refused, 413},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", Kind::Refused, 413},
        {"POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Kind::Refused, 413},
        {"GET /metrics HTTP/1.1\r\nContent-Length: x\r\n\r\n", Kind::Refused, 400},
        {"POST /metrics HTTP/1.1\r\n\r\n", Kind::Refused, 405},
        {"GET / HTTP/1.1\r\n\r\n", Kind::Refused, 404},
        {"GET /metrics HTTP/2\r\n\r\n", Kind::Refused, 505},
        {"GET /metrics\r\n\r\n", Kind::Refused, 400},
        {"GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", Kind::Refused, 400},
        {"GET /metrics HTTP/1.1\r\nX: " + std::string(9000, 'a'), Kind::Refused, 431},
        {"GET /metrics HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", Kind::Refused, 431},
    };
    // Failures show the first 60 bytes only, so the 9000-byte cases do not flood the log.
    for (const auto& c : cases) {
        const MetricsHttpVerdict verdict = ReadMetricsRequest(c.received);
        EXPECT_EQ(verdict.kind, c.kind) << c.received.substr(0, 60);
        EXPECT_EQ(verdict.status, c.status) << c.received.substr(0, 60);
    }
    // HEAD is flagged; with the last argument true the response still announces Content-Length 3
    // for "abc" but leaves the body out, and adds Connection: close.
    EXPECT_TRUE(ReadMetricsRequest("HEAD /metrics HTTP/1.1\r\n\r\n").head);
    EXPECT_EQ(MetricsHttpResponse(200, "text/plain", "abc", true),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\n");
}

} // namespace

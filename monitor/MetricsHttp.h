#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The little of HTTP/1.1 that a metrics page needs, apart from any socket: reading what came
// in so far on a connection and deciding its one answer. A request's head is bounded; a body
// is never read: GET /metrics has none, so a request that announces one is refused at once.
struct MetricsHttpVerdict {
    enum class Kind {
        Incomplete, // the head has not ended yet: read on
        Metrics,    // GET or HEAD /metrics: the page
        Refused,    // anything else: `status` and nothing more
    };
    Kind kind = Kind::Incomplete;
    int status = 0;
    bool head = false; // HEAD: the page's header without its body
};

// The most a request's head may take (request line and header fields).
inline constexpr size_t kMetricsHttpMaxHead = 8192;

// What to answer to the bytes `received` so far on a connection.
MetricsHttpVerdict ReadMetricsRequest(std::string_view received);

// A whole response with "Connection: close": the status line, Content-Type and Content-Length
// (of `body`, even for HEAD), and `body` unless `head`.
std::string MetricsHttpResponse(int status, const std::string& contentType, const std::string& body,
                                bool head = false);

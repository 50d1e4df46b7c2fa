/*
 * Decides what the bytes received so far on one metrics connection call for, and builds the reply.
 * ReadMetricsRequest finds the end of the head and checks its size. It then splits the request
 * line and scans the header fields for any sign of a body. Only after that does it check the path,
 * then the method. MetricsHttpResponse turns the resulting status into a complete response, using
 * Reason for the phrase.
 */
#include "MetricsHttp.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A refused request never gets a header-only reply: the third field is always false.
MetricsHttpVerdict Refuse(int status) {
    return {MetricsHttpVerdict::Kind::Refused, status, false};
}

// Statuses not listed here get "Error".
const char* Reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 505:
        return "HTTP Version Not Supported";
    }
    return "Error";
}

} // namespace

MetricsHttpVerdict ReadMetricsRequest(std::string_view received) {
    // Lines end in CRLF; a bare LF is taken too, as most servers do.
    size_t end = received.find("\r\n\r\n");
    size_t endLength = 4;
    // Whichever blank line comes first ends the head. For "GET / HTTP/1.1\n\n" the CRLF search
    // gives npos and the LF one gives 14, so the head is 14 bytes and endLength is 2.
    if (const size_t lf = received.find("\n\n"); lf != std::string_view::npos && lf < end) {
        end = lf;
        endLength = 2;
    }
    // With no end yet, more bytes than the limit are refused at once; otherwise the caller reads
    // on.
    if (end == std::string_view::npos)
        return received.size() > kMetricsHttpMaxHead ? Refuse(431) : MetricsHttpVerdict{};
    // The limit counts the blank line too: a head whose bytes, terminator included, come to 8192
    // passes, and one byte more is 431.
    if (end + endLength > kMetricsHttpMaxHead)
        return Refuse(431);
    const std::string_view head = received.substr(0, end);

    size_t lineEnd = head.find('\n');
    std::string_view requestLine = head.substr(0, lineEnd);
    if (!requestLine.empty() && requestLine.back() == '\r')
        requestLine.remove_suffix(1);
    const size_t sp1 = requestLine.find(' ');
    // There must be exactly two spaces: a missing second space, or a third one after it, makes a
    // malformed request line.
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return Refuse(400);
    const std::string_view method = requestLine.substr(0, sp1);
    std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = requestLine.substr(sp2 + 1);
    // A version such as "HTTP/2.0" starts with HTTP/ but not HTTP/1., so it gets 505; anything
    // else gets 400.
    if (!version.starts_with("HTTP/1."))
        return Refuse(version.starts_with("HTTP/") ? 505 : 400);

    // A body is never read: one announced is refused before a byte of it is taken.
    while (lineEnd != std::string_view::npos) {
        // lineEnd sits on the previous line's newline, and the field runs to the next newline or
        // to the end of the head.
        const size_t next = head.find('\n', lineEnd + 1);
        std::string_view line =
            head.substr(lineEnd + 1, next == std::string_view::npos ? std::string_view::npos
                                                                    : next - lineEnd - 1);
        lineEnd = next;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t colon = line.find(':');
        // A field with no colon or with an empty name is malformed.
        if (colon == std::string_view::npos || colon == 0)
            return Refuse(400);
        const std::string name = Lower(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "transfer-encoding")
            return Refuse(413);
        // An empty or all-zero Content-Length announces no body and passes. Any other all-digit
        // value is 413, and a value with other characters (say "-1") is 400.
        if (name == "content-length" && value.find_first_not_of('0') != std::string_view::npos)
            return Refuse(value.find_first_not_of("0123456789") == std::string_view::npos ? 413
                                                                                          : 400);
    }

    // The query is dropped before matching, so "/metrics?x=1" is served as the page.
    if (const size_t query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    // The path is checked before the method, so a POST to another path gets 404, not 405.
    if (target != "/metrics")
        return Refuse(404);
    if (method != "GET" && method != "HEAD")
        return Refuse(405);
    return {MetricsHttpVerdict::Kind::Metrics, 200, method == "HEAD"};
}

std::string MetricsHttpResponse(int status, const std::string& contentType, const std::string& body,
                                bool head) {
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                           "\r\nContent-Type: " + contentType +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n";
    // A 405 names the methods that are accepted.
    if (status == 405)
        response += "Allow: GET, HEAD\r\n";
    response += "\r\n";
    // For HEAD, Content-Length still gives the body's size, as a GET would send it.
    if (!head)
        response += body;
    return response;
}

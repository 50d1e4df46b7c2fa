#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The bounds and trust of every request of one lookup.
struct HttpsLimits {
    // Connecting and the TLS handshake; from the start to the answer's last byte. Zero or less
    // is read as the default (RdapSettings.h): a request is never unbounded.
    int32_t connectTimeoutMs = 0;
    int32_t totalTimeoutMs = 0;
    size_t maxBodyBytes = 0;
    long maxRedirects = 0;
    // A CA file trusted beside the system's store (empty: the system's store alone).
    std::string extraCaFile;
};

struct HttpsResponse {
    long status = 0;
    std::string body;
    std::string contentType;  // as sent, parameters included; lower-cased
    std::string effectiveUrl; // after redirects
    long retryAfterSeconds = -1;
    std::string etag;
    std::string lastModified;
};

// HTTPS GETs over libcurl's multi interface, driven from the calling thread: every wait is a
// plain wait, in steps of at most 100 ms, between
// which `stop` is read. HTTPS only (redirects too), with the peer's certificate and name
// verified. One client per lookup: its requests share connections.
class HttpsClient {
public:
    HttpsClient(HttpsLimits limits, std::function<bool()> stop);
    ~HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    // The answer, whatever its status. Throws RdapFetchError with one line for a failure of the
    // network, TLS, the bounds or the redirects, and RdapStopped when `stop` said so.
    HttpsResponse Get(const std::string& url, const std::vector<std::string>& headers);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "host" (or "host:port") of an URL, for the lines that name the server.
std::string UrlHost(const std::string& url);

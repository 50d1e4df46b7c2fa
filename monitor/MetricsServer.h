#pragma once

#include <stdexcept>
#include <string>
#include <thread>

#include "IpAddress.h"
#include "MetricsRegistry.h"
#include "UniqueFd.h"

// Where to listen: "ADDR:PORT", "[IPv6]:PORT" or just "PORT" (loopback), as
// ReadListenAddress reads it; the address comes with its port. False with `error` set (the
// line for --metrics) for anything else.
bool ParseMetricsListen(const std::string& text, IpAddress& address, std::string& error);

// "ADDR:PORT", the IPv6 address in brackets.
std::string ListenText(const IpAddress& address);

// How long and how many, for every connection to the metrics server.
struct MetricsServerLimits {
    int requestMs = 5000;    // from the connection's start to the end of its request's head
    int responseMs = 20000;  // then to the last byte of the answer
    size_t connections = 16; // in flight at once
};

// Serves GET /metrics (Prometheus's text format of the registry) on its own thread, which it
// owns: the destructor wakes it and joins it. Anything else gets 404 (or 405, 413, 431).
// Built to be left running beside anything else on the machine: one poll loop, no body ever
// read, every connection given a few seconds for its request and then closed, and a bound
// on connections in flight where the oldest gives way to a new one, so that neither slow nor
// idle connections keep a scraper out. The port is its own (no SO_REUSEPORT): a second
// monitor on the same port fails to start instead of sharing the scrapes.
class MetricsServer {
public:
    struct ListenError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Listens at once; raises ListenError with one clear line when it cannot (the port in
    // use, an address not this machine's).
    MetricsServer(const IpAddress& listen, const MetricsRegistry& registry,
                  MetricsServerLimits limits = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    int Port() const { return port_; }

private:
    void Serve();

    const MetricsRegistry& registry_;
    const MetricsServerLimits limits_;
    int port_ = 0; // before listener_: set as it is made
    UniqueFd listener_;
    UniqueFd wake_; // an eventfd: written once to end the loop
    std::thread thread_;
};

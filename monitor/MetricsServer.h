#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "IpAddress.h"
#include "MetricsRegistry.h"

namespace httplib {
class Server;
}

// Where to listen: "ADDR:PORT", "[IPv6]:PORT" or just "PORT" (loopback), as
// ReadListenAddress reads it; the address comes with its port. False with `error` set (the
// line for --metrics) for anything else.
bool ParseMetricsListen(const std::string& text, IpAddress& address, std::string& error);

// "ADDR:PORT", the IPv6 address in brackets.
std::string ListenText(const IpAddress& address);

// Serves GET /metrics (Prometheus's text format of the registry) on its own thread, which it
// owns: the destructor stops the server and joins it. Anything else is 404.
class MetricsServer {
public:
    struct ListenError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Listens at once; raises ListenError with one clear line when it cannot (the port in
    // use, an address not this machine's).
    MetricsServer(const IpAddress& listen, const MetricsRegistry& registry);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    int Port() const { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<bool> listenEnded_{false};
    std::thread thread_;
};

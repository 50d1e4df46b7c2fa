#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "MetricsRegistry.h"

namespace httplib {
class Server;
}

// Where to listen: "ADDR:PORT", "[IPv6]:PORT" or just "PORT" (loopback). Port 0 lets the
// system choose. False with `error` set for anything else.
bool ParseMetricsListen(const std::string& text, std::string& address, int& port,
                        std::string& error);

// Serves GET /metrics (Prometheus's text format of the registry) on its own thread, which it
// owns: the destructor stops the server and joins it. Anything else is 404.
class MetricsServer {
public:
    struct ListenError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Listens at once; raises ListenError with one clear line when it cannot (the port in
    // use, an address not this machine's).
    MetricsServer(const std::string& address, int port, const MetricsRegistry& registry);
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

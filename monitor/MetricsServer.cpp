#include "MetricsServer.h"

#include <httplib.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "IpAddress.h"
#include "MetricsText.h"
#include "UniqueFd.h"

namespace {

// Why a plain bind to the same place fails, for the one line the user sees.
std::string BindFailure(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return "not a numeric address";
    std::string why = "cannot listen";
    UniqueFd fd(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
        why = std::strerror(errno);
    } else {
        const int one = 1;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.Get(), found->ai_addr, found->ai_addrlen) != 0)
            why = std::strerror(errno);
    }
    ::freeaddrinfo(found);
    return why;
}

} // namespace

bool ParseMetricsListen(const std::string& text, std::string& address, int& port,
                        std::string& error) {
    std::string portText = text;
    address = "127.0.0.1";
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos) {
            error = "--metrics needs ADDR:PORT, [IPv6]:PORT or PORT";
            return false;
        }
        address = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        if (text.find(':') != colon) {
            error = "--metrics: an IPv6 address goes in brackets, [ADDR]:PORT";
            return false;
        }
        address = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    const bool digits = !portText.empty() && portText.size() <= 5 &&
                        portText.find_first_not_of("0123456789") == std::string::npos;
    if (address.empty() || !digits || std::stoi(portText) > 65535) {
        error = "--metrics needs ADDR:PORT with a port from 0 to 65535";
        return false;
    }
    // Read as the rest of the program reads an address; a name would be looked up by the
    // server library on every start, and "localhost" may not be loopback.
    if (IpAddress literal; !ParseIpLiteral(address, literal)) {
        error = "--metrics needs a numeric address, not " + address;
        return false;
    }
    port = std::stoi(portText);
    return true;
}

MetricsServer::MetricsServer(const std::string& address, int port, const MetricsRegistry& registry)
    : server_(std::make_unique<httplib::Server>()) {
    // Two workers: a scraper holding its connection open leaves one for anyone else.
    server_->new_task_queue = [] { return new httplib::ThreadPool(2); };
    server_->Get("/metrics", [&registry](const httplib::Request&, httplib::Response& response) {
        response.set_content(MetricsText(registry.Snapshot()) +
                                 RoundMetricsText(registry.RoundSnapshot()),
                             "text/plain; version=0.0.4; charset=utf-8");
    });
    if (port == 0)
        port_ = server_->bind_to_any_port(address);
    else if (server_->bind_to_port(address, port))
        port_ = port;
    else
        port_ = -1;
    if (port_ <= 0) {
        const std::string where =
            (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" +
            std::to_string(port);
        throw ListenError("cannot serve metrics on " + where + ": " + BindFailure(address, port));
    }
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
}

MetricsServer::~MetricsServer() {
    // A stop before the server runs is not seen by it: wait for it to run (or to have failed).
    while (!server_->is_running() && !listenEnded_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    thread_.join();
}

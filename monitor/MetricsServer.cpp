#include "MetricsServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "ListenAddress.h"
#include "MetricsText.h"
#include "UniqueFd.h"

namespace {

// Why a plain bind to the same place fails, for the one line the user sees.
std::string BindFailure(const IpAddress& address) {
    std::string why = "cannot listen";
    UniqueFd fd(::socket(address.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
        why = std::strerror(errno);
    } else {
        const int one = 1;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.Get(), address.Address(), address.Length()) != 0)
            why = std::strerror(errno);
    }
    return why;
}

} // namespace

bool ParseMetricsListen(const std::string& text, IpAddress& address, std::string& error) {
    const ListenRead read = ReadListenAddress(text, IpAddress::FromV4(htonl(INADDR_LOOPBACK)));
    switch (read.fault) {
    case ListenRead::Fault::None:
        address = read.address;
        return true;
    case ListenRead::Fault::Shape:
        error = "--metrics needs ADDR:PORT, [IPv6]:PORT or PORT";
        break;
    case ListenRead::Fault::UnbracketedIPv6:
        error = "--metrics: an IPv6 address goes in brackets, [ADDR]:PORT";
        break;
    case ListenRead::Fault::Port:
        error = "--metrics needs ADDR:PORT with a port from 0 to 65535";
        break;
    case ListenRead::Fault::NotNumeric:
        error = "--metrics needs a numeric address, not " + read.addressText;
        break;
    }
    return false;
}

std::string ListenText(const IpAddress& address) {
    const std::string host = address.IsIPv6() ? "[" + address.Text() + "]" : address.Text();
    return host + ":" + std::to_string(address.Port());
}

MetricsServer::MetricsServer(const IpAddress& listen, const MetricsRegistry& registry)
    : server_(std::make_unique<httplib::Server>()) {
    // Two workers: a scraper holding its connection open leaves one for anyone else.
    server_->new_task_queue = [] { return new httplib::ThreadPool(2); };
    server_->Get("/metrics", [&registry](const httplib::Request&, httplib::Response& response) {
        response.set_content(MetricsText(registry.Snapshot()),
                             "text/plain; version=0.0.4; charset=utf-8");
    });
    const std::string address = listen.Text();
    const int port = listen.Port();
    if (port == 0)
        port_ = server_->bind_to_any_port(address);
    else if (server_->bind_to_port(address, port))
        port_ = port;
    else
        port_ = -1;
    if (port_ <= 0) {
        throw ListenError("cannot serve metrics on " + ListenText(listen) + ": " +
                          BindFailure(listen));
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

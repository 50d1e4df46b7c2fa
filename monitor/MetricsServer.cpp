#include "MetricsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "ListenAddress.h"
#include "MetricsHttp.h"
#include "MetricsText.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPageType[] = "text/plain; version=0.0.4; charset=utf-8";

// One connection in flight: what came in of its request, then what is left of its answer.
struct Connection {
    UniqueFd fd;
    Clock::time_point deadline;
    std::string in;
    std::string out;
    size_t sent = 0;
    bool answering = false;
};

// Accepted connections queue here when a scrape is under way: a backlog a burst of connects
// does not overflow.
constexpr int kBacklog = SOMAXCONN;
// At most this many accepted in one turn of the loop, so that in a burst of connects a request
// that came with its connection is read and answered before that connection gives way.
constexpr int kAcceptsPerTurn = 4;

UniqueFd Listen(const IpAddress& listen, int& boundPort) {
    UniqueFd fd(::socket(listen.Family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int error = fd.Get() < 0 ? errno : 0;
    if (error == 0) {
        // Lets a restarted monitor take its port back from connections in TIME_WAIT; on
        // Linux it never lets two sockets listen on one port (SO_REUSEPORT would).
        const int one = 1;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.Get(), listen.Address(), listen.Length()) != 0 ||
            ::listen(fd.Get(), kBacklog) != 0)
            error = errno;
    }
    if (error != 0)
        throw MetricsServer::ListenError("cannot serve metrics on " + ListenText(listen) + ": " +
                                         std::strerror(error));
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = bound.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return fd;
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

MetricsServer::MetricsServer(const IpAddress& listen, const MetricsRegistry& registry,
                             MetricsServerLimits limits)
    : registry_(registry), limits_(limits), listener_(Listen(listen, port_)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_.Get() < 0)
        throw ListenError(std::string("cannot serve metrics: ") + std::strerror(errno));
    thread_ = std::thread([this] { Serve(); });
}

MetricsServer::~MetricsServer() {
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.Get(), &one, sizeof one);
    thread_.join();
}

void MetricsServer::Serve() {
    std::deque<Connection> connections; // oldest first
    std::vector<pollfd> polled;
    while (true) {
        const auto now = Clock::now();
        // Past its time, a connection is closed without an answer: a client that sends its
        // request a line every few seconds, or nothing, holds no place for long.
        std::erase_if(connections, [&](const Connection& c) { return now >= c.deadline; });
        int timeoutMs = -1;
        for (const auto& c : connections) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count();
            timeoutMs = timeoutMs < 0 ? int(left) + 1 : std::min(timeoutMs, int(left) + 1);
        }

        polled.clear();
        polled.push_back({wake_.Get(), POLLIN, 0});
        polled.push_back({listener_.Get(), POLLIN, 0});
        for (const auto& c : connections)
            polled.push_back({c.fd.Get(), short(c.answering ? POLLOUT : POLLIN), 0});
        if (::poll(polled.data(), polled.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (polled[0].revents != 0)
            return;

        // Each connection's turn, before new ones may push the oldest out.
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            const short events = polled[i + 2].revents;
            if (events == 0)
                continue;
            if (!c.answering) {
                char buffer[2048];
                const ssize_t n = ::recv(c.fd.Get(), buffer, sizeof buffer, 0);
                if (n <= 0) {
                    if (n == 0 || (errno != EAGAIN && errno != EINTR))
                        c.deadline = now; // gone or broken: closed on the next turn
                    continue;
                }
                c.in.append(buffer, size_t(n));
                const MetricsHttpVerdict verdict = ReadMetricsRequest(c.in);
                if (verdict.kind == MetricsHttpVerdict::Kind::Incomplete)
                    continue;
                c.out = verdict.kind == MetricsHttpVerdict::Kind::Metrics
                            ? MetricsHttpResponse(
                                  200, kPageType,
                                  MetricsText(registry_.Snapshot(), registry_.Bounds()) +
                                      RoundMetricsText(registry_.RoundSnapshot()),
                                  verdict.head)
                            : MetricsHttpResponse(verdict.status, "text/plain; charset=utf-8",
                                                  std::to_string(verdict.status) + "\n");
                c.in.clear();
                c.in.shrink_to_fit();
                c.answering = true;
                c.deadline = now + std::chrono::milliseconds(limits_.responseMs);
                // Nothing more is read: what else the client sends (a body) is left unread
                // and goes with the close.
                ::shutdown(c.fd.Get(), SHUT_RD);
            }
            const ssize_t n = ::send(c.fd.Get(), c.out.data() + c.sent, c.out.size() - c.sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                c.deadline = now;
            else if (n > 0 && (c.sent += size_t(n)) == c.out.size())
                c.deadline = now; // answered: closed on the next turn
        }

        if (polled[1].revents != 0) {
            for (int k = 0; k < kAcceptsPerTurn; ++k) {
                UniqueFd fd(
                    ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (fd.Get() < 0)
                    break;
                // All places taken: the oldest gives way. A scraper's request comes with its
                // connection and is answered at once; a connection that waits is an idle one.
                if (connections.size() >= limits_.connections)
                    connections.pop_front();
                Connection c;
                c.fd = std::move(fd);
                c.deadline = now + std::chrono::milliseconds(limits_.requestMs);
                connections.push_back(std::move(c));
            }
        }
    }
}

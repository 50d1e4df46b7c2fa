/*
 * A fake WHOIS server for tests. The constructor binds and listens on one IPv4 or IPv6 address,
 * then starts a thread that runs Loop. Loop accepts one connection at a time and passes it to
 * Serve with a snapshot of the scripted reply and the after-line wait. Serve reads the query,
 * records the received bytes and the count of sent bytes in the last entry of connections_, and
 * ends the connection as the reply's End says. Loop then counts the connection in finished_ and
 * wakes WaitForFinished. mutex_ guards the state that the test thread and the server thread share.
 * An eventfd written by the destructor ends every wait, so the thread can be joined.
 */
#include "LabWhoisServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

// A client that never sends its line end is given up after this long.
constexpr int kLineWaitMs = 5000;

// The message ends with strerror(errno), so it describes whatever errno holds at the moment of the
// call.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("LabWhoisServer: " + what + ": " + std::strerror(errno));
}

// Waits for fd or the stop event; false when stopping or on timeout.
bool WaitFor(int fd, short events, int stopFd, int timeoutMs) {
    // Both descriptors are watched, so a stop wakes even a wait with no timeout.
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    // A timeout (0) or a poll error both give false; timeoutMs of -1 waits without limit.
    if (::poll(p, 2, timeoutMs) <= 0)
        return false;
    // A stop wins even when fd is also ready; POLLHUP and POLLERR count as ready, so a vanished
    // peer is seen by the recv or send that follows.
    return (p[1].revents & POLLIN) == 0 && p[0].revents != 0;
}

} // namespace

LabWhoisServer::LabWhoisServer(const std::string& address, uint16_t port) {
    // An address with a colon is IPv6: the server then listens on IPv6 alone.
    const bool v6 = address.find(':') != std::string::npos;
    listen_fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        Fail("socket");
    // SO_REUSEADDR lets a new server bind the same address while an older connection is still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage storage{};
    socklen_t length = 0;
    int parsed = 0;
    if (v6) {
        ::setsockopt(listen_fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(port);
        parsed = ::inet_pton(AF_INET6, address.c_str(), &sa->sin6_addr);
        length = sizeof *sa;
    } else {
        auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
        sa->sin_family = AF_INET;
        sa->sin_port = htons(port);
        parsed = ::inet_pton(AF_INET, address.c_str(), &sa->sin_addr);
        length = sizeof *sa;
    }
    // inet_pton returns 1 only for a valid address of the chosen family.
    if (parsed != 1) {
        ::close(listen_fd_);
        throw std::runtime_error("LabWhoisServer: bad address " + address);
    }
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        ::close(listen_fd_);
        Fail("bind " + address);
    }
    if (::listen(listen_fd_, 8) != 0) {
        ::close(listen_fd_);
        Fail("listen");
    }
    // The counter starts at 0 and is never read back, so after the destructor's single write it
    // stays readable and every later WaitFor returns false.
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) {
        ::close(listen_fd_);
        Fail("eventfd");
    }
    // The thread starts only after every descriptor exists, because Loop uses them at once.
    thread_ = std::thread([this] { Loop(); });
}

LabWhoisServer::~LabWhoisServer() {
    // The stop has to come before join, or a Loop blocked in poll would never return.
    const uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
    ::close(stop_fd_);
    ::close(listen_fd_);
}

// Loop copies this value when it accepts a connection, so a change affects only later connections.
void LabWhoisServer::SetAfterLineMs(int ms) {
    std::lock_guard lock(mutex_);
    after_line_ms_ = ms;
}

void LabWhoisServer::Script(LabWhoisReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

std::vector<LabWhoisServer::Connection> LabWhoisServer::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// changed_ is notified after each finished connection, and the predicate guards against spurious
// wakeups.
bool LabWhoisServer::WaitForFinished(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return finished_ >= count; });
}

// Resetting finished_ makes WaitForFinished count from zero again.
void LabWhoisServer::Clear() {
    std::lock_guard lock(mutex_);
    connections_.clear();
    finished_ = 0;
}

void LabWhoisServer::Loop() {
    for (;;) {
        if (!WaitFor(listen_fd_, POLLIN, stop_fd_, -1))
            return;
        // A failed accept is ignored, and the loop waits for the next connection.
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        LabWhoisReply reply;
        int afterLineMs = 0;
        {
            std::lock_guard lock(mutex_);
            // Reply and wait are copied under the lock, so Script and SetAfterLineMs never race
            // with Serve.
            reply = reply_;
            afterLineMs = after_line_ms_;
            // The entry is appended before Serve runs, so record in Serve always has a back() to
            // write to.
            connections_.emplace_back();
        }
        // Serve runs without the lock, so Connections() and Script stay usable while a connection
        // is served.
        Serve(fd, reply, afterLineMs);
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        changed_.notify_all();
    }
}

void LabWhoisServer::Serve(int fd, const LabWhoisReply& reply, int afterLineMs) {
    // Each update takes the lock and changes the newest entry, the one Loop appended for this
    // connection.
    auto record = [&](auto&& change) {
        std::lock_guard lock(mutex_);
        change(connections_.back());
    };
    // Read until the first CR LF (and a little longer), as a real server reads its line.
    char buffer[4096];
    bool peerGone = false;
    bool lineDone = false;
    // Until the line end arrives, a silence of kLineWaitMs ends the reading; after a timeout the
    // reply still goes out, because the peer is not marked gone.
    int waitMs = kLineWaitMs;
    while (WaitFor(fd, POLLIN, stop_fd_, waitMs)) {
        // A result of 0 (orderly close) or an error both mean that the client has gone.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            peerGone = true;
            break;
        }
        record([&](Connection& c) { c.received.append(buffer, size_t(n)); });
        // The search covers everything received so far, so a CR LF split over two recv calls is
        // still found.
        if (!lineDone && Connections().back().received.find("\r\n") != std::string::npos) {
            lineDone = true;
            // From here, each silence of afterLineMs ends the reading; with the default of 100, a
            // client that keeps sending at shorter gaps keeps the server reading.
            waitMs = afterLineMs;
            if (waitMs == 0)
                break;
        }
    }

    auto sendAll = [&](const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            if (!WaitFor(fd, POLLOUT, stop_fd_, -1))
                return false;
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
            // Partial sends are counted as they happen, so sent shows how far the reply got when
            // the client left.
            record([&](Connection& c) { c.sent += size_t(n); });
        }
        return true;
    };

    // A client that left while the query was being read counts as closed, and it gets no reply.
    bool clientClosed = peerGone;
    if (!peerGone) {
        switch (reply.end) {
        case LabWhoisReply::End::Close:
            // Close needs no more than the send; the close at the end sends an orderly FIN.
            sendAll(reply.answer);
            break;
        case LabWhoisReply::End::Reset: {
            sendAll(reply.answer);
            // Let the answer arrive first, then reset: the client is mid-read.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Linger on with a zero timeout makes the close below send RST instead of FIN.
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            break;
        }
        case LabWhoisReply::End::Hold:
            sendAll(reply.answer);
            // Until the client closes: a read of 0 bytes or an error.
            while (WaitFor(fd, POLLIN, stop_fd_, -1)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    clientClosed = true;
                    break;
                }
                record([&](Connection& c) { c.received.append(buffer, size_t(n)); });
            }
            break;
        case LabWhoisReply::End::Endless: {
            // An empty answer is replaced by "x\r\n", so that every pass of the loop sends bytes.
            const std::string chunk = reply.answer.empty() ? std::string("x\r\n") : reply.answer;
            while (sendAll(chunk)) {
            }
            pollfd stop{stop_fd_, POLLIN, 0};
            // A poll with no wait tells whether the stop event ended the sending; if it did, the
            // client is not recorded as closed.
            clientClosed = ::poll(&stop, 1, 0) == 0; // not ended by the server's own stop
            break;
        }
        }
    }
    record([&](Connection& c) { c.clientClosed = clientClosed; });
    ::close(fd);
}

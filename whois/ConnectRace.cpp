#include "ConnectRace.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSliceMs = 125;

int32_t MillisecondsUntil(Clock::time_point when) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left > 0 ? int32_t(std::min<int64_t>(left, INT32_MAX)) : 0;
}

// Failures that say only that this machine cannot use the family or reach the network: a
// machine without IPv6 gives them for every IPv6 address.
bool SaysLittle(int error) {
    return error == EAFNOSUPPORT || error == EADDRNOTAVAIL || error == ENETUNREACH;
}

// The failures seen so far and the one to report.
class Failures {
public:
    void Add(int error) {
        if (!SaysLittle(error) || telling_ == 0 || SaysLittle(telling_))
            telling_ = error;
    }
    int Telling() const { return telling_; }

private:
    int telling_ = 0;
};

// Starts a non-blocking connect; the socket when it connected or is connecting, else none
// with the failure added.
UniqueFd StartAttempt(const IpAddress& address, bool& connected, Failures& failures) {
    connected = false;
    UniqueFd fd(
        ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (fd.Get() < 0) {
        failures.Add(errno);
        return UniqueFd();
    }
    if (::connect(fd.Get(), address.Address(), address.Length()) == 0) {
        connected = true;
        return fd;
    }
    if (errno != EINPROGRESS) {
        failures.Add(errno);
        return UniqueFd();
    }
    return fd;
}

} // namespace

ConnectRaceResult RaceConnections(const std::vector<IpAddress>& addresses, int32_t timeoutMs,
                                  int32_t attemptDelayMs) {
    ConnectRaceResult result;
    Failures failures;
    std::vector<UniqueFd> open; // attempts still connecting, oldest first
    size_t next = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    auto nextStart = Clock::now();
    for (;;) {
        // The next attempt starts when its turn came or when nothing else is left open.
        while (next < addresses.size() && (open.empty() || Clock::now() >= nextStart)) {
            bool connected = false;
            UniqueFd fd = StartAttempt(addresses[next++], connected, failures);
            if (connected) {
                result.socket.Reset(fd.Release());
                return result;
            }
            if (fd.Get() >= 0) {
                open.push_back(std::move(fd));
                nextStart = Clock::now() + std::chrono::milliseconds(std::max(0, attemptDelayMs));
            }
        }
        if (open.empty()) {
            result.error = failures.Telling();
            return result;
        }
        const int32_t left = MillisecondsUntil(deadline);
        if (left == 0) {
            result.timedOut = true;
            return result;
        }
        int32_t slice = std::min(kSliceMs, left);
        if (next < addresses.size())
            slice = std::min(slice, MillisecondsUntil(nextStart));

        std::vector<pollfd> polled;
        for (const UniqueFd& fd : open)
            polled.push_back({fd.Get(), POLLOUT, 0});
        if (::poll(polled.data(), polled.size(), slice) <= 0)
            continue;
        std::vector<UniqueFd> still;
        for (size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents == 0) {
                still.push_back(std::move(open[i]));
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(polled[i].fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            if (error == 0) {
                result.socket.Reset(open[i].Release());
                return result; // the others close as they go
            }
            failures.Add(error);
            nextStart = Clock::now(); // a failure hands its turn to the next address at once
        }
        open = std::move(still);
    }
}

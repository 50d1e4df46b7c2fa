#include "IdTCPClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "ConnectRace.h"
#include "IdSocketErrors.h"
#include "IdStreamAddresses.h"
#include "ReadableWait.h"

namespace {

using Clock = std::chrono::steady_clock;

// A full send buffer is waited for in slices of this length.
constexpr int32_t kSendSliceMs = 250;
constexpr size_t kReadChunk = 64 * 1024;

// Backs the pages of [data, data + size) in one call, where writing would take one fault per
// page; best effort (a kernel without it refuses, and the writes then fault as usual).
void BackPages(char* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = uintptr_t(data) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(from), uintptr_t(data) + size - from, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

int32_t MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int32_t(std::min<int64_t>(left, INT32_MAX)) : 0;
}

// One poll for the given events; true when the socket reported any (errors included).
bool PollFor(int fd, short events, int32_t timeoutMs) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    return n == 1 && p.revents != 0;
}

} // namespace

void TIdTCPClient::Fail(int errnoValue) {
    Disconnect();
    throw EIdSocketError(SocketErrorFromErrno(errnoValue));
}

void TIdTCPClient::Connect() {
    Disconnect();
    // The name is resolved before the attempts, on this thread.
    std::vector<IpAddress> addresses;
    if (const int error = ResolveStreamAddresses(Host, Port, addresses); error != 0)
        throw EIdSocketError(error);
    ConnectRaceResult race =
        RaceConnections(InterleaveFamilies(addresses), ConnectTimeout, ConnectAttemptDelay);
    if (race.timedOut)
        throw EIdConnectTimeout();
    if (race.socket.Get() < 0)
        throw EIdSocketError(SocketErrorFromErrno(race.error));
    socket_.Allocate(race.socket.Release());
}

void TIdTCPClient::WriteLn(const std::string& Line) {
    if (!Connected())
        throw EIdSocketError(SocketErrorFromErrno(ENOTCONN));
    const std::string data = Line + "\r\n";
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n =
            ::send(socket_.Handle(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            PollFor(socket_.Handle(), POLLOUT, kSendSliceMs);
        } else {
            Fail(n < 0 ? errno : EPIPE);
        }
    }
}

std::string TIdTCPClient::ReadAll() {
    if (!Connected())
        throw EIdSocketError(SocketErrorFromErrno(ENOTCONN));
    const bool timed = ReadTimeout > 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timed ? ReadTimeout : 0);
    std::string text;
    // Room for the largest text allowed, taken up front: memory is only backed once written,
    // and the text is never copied as it grows (doubling would write a large answer twice).
    if (MaxReadBytes > 0)
        text.reserve(MaxReadBytes + kReadChunk);
    bool waitFirst = false; // data already queued is read without a wait
    for (;;) {
        const int32_t left = timed ? MillisecondsLeft(deadline) : -1;
        if (left == 0) {
            last_read_end_ = TIdReadEnd::TimeLimit;
            return text;
        }
        // A plain wait: the command runs on a thread of its own.
        if (waitFirst && !WaitReadable(socket_.Handle(), left))
            continue;
        // Read straight into the text: at most one chunk past what it holds.
        const size_t had = text.size();
        if (text.capacity() >= had + kReadChunk)
            BackPages(text.data() + had, kReadChunk);
        text.resize(had + kReadChunk);
        const ssize_t n = ::recv(socket_.Handle(), text.data() + had, kReadChunk, 0);
        const int error = errno;
        text.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n == 0) {
            last_read_end_ = TIdReadEnd::Closed;
            return text;
        }
        if (n < 0) {
            if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
                Fail(error);
            waitFirst = true;
            continue;
        }
        waitFirst = false;
        if (MaxReadBytes > 0 && text.size() > MaxReadBytes) {
            text.resize(MaxReadBytes);
            last_read_end_ = TIdReadEnd::SizeLimit;
            return text;
        }
    }
}

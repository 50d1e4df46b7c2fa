#include "EchoSweep.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "EchoRequest.h"
#include "EchoSocketFilter.h"
#include "IcmpDecoder.h"
#include "IcmpMatch.h"
#include "IcmpReceive.h"
#include "IdAntiFreeze.h"
#include "IdRawBase.h"
#include "IdStack.h"
#include "TickCount.h"

namespace {

using Nanos = int64_t;
constexpr Nanos kMilli = 1'000'000;
// The hook runs at least this often, also while answers keep the socket busy.
constexpr Nanos kLongestWithoutHook = 50 * kMilli;
constexpr int kReceiveBytes = 1024;

Nanos Now(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return Nanos(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Probe {
    Nanos sentMono = 0;
    Nanos sentReal = 0;
    bool settled = false;
    TReplyStatus reply;
};

class Sweep {
public:
    Sweep(TEchoSweep& s, const std::vector<uint32_t>& addresses)
        : s_(s), addresses_(addresses), probes_(addresses.size()),
          identifier_(echo_request::OwnIdentifier()) {
        raw_.Protocol = IPPROTO_ICMP;
    }

    size_t Run() {
        const Nanos pace = Nanos(std::max<int32_t>(s_.PaceMs, 0)) * kMilli;
        // A negative timeout admits no answer; it settles every address at once rather than
        // waiting without end for addresses that never answer.
        timeout_ = Nanos(std::max<int32_t>(s_.ReceiveTimeout, 0)) * kMilli;
        Nanos nextDue = Now(CLOCK_MONOTONIC);
        lastHook_ = nextDue;
        for (;;) {
            if (!stopped_ && s_.StopRequested && s_.StopRequested())
                stopped_ = true;
            Nanos now = Now(CLOCK_MONOTONIC);
            if (!stopped_ && sent_ < addresses_.size() && now >= nextDue) {
                Send(sent_++);
                // Requests keep their pace; only a sweep held up for more than one interval
                // (a slow name lookup while listing) starts its time line again.
                nextDue = std::max(nextDue + pace, now);
            }
            Drain();
            now = Now(CLOCK_MONOTONIC);
            Expire(now);
            Deliver();
            if (delivered_ == sent_ && (stopped_ || sent_ == addresses_.size()))
                return sent_;

            Nanos until =
                oldestPending_ < sent_ ? probes_[oldestPending_].sentMono + timeout_ : INT64_MAX;
            if (!stopped_ && sent_ < addresses_.size())
                until = std::min(until, nextDue);
            const bool readable = Wait(until - Now(CLOCK_MONOTONIC));
            const Nanos after = Now(CLOCK_MONOTONIC);
            if (!readable) {
                lastHook_ = after; // the wait itself kept the window going
            } else if (after - lastHook_ >= kLongestWithoutHook) {
                // Answers keep coming: dispatch anyway, so that Esc still gets through.
                lastHook_ = after;
                if (TIdAntiFreeze* hook = TIdAntiFreeze::ForCurrentThread())
                    hook->DoProcess();
            }
        }
    }

private:
    // The transport's own socket (raw, datagram or the helper's; see RawSocketSource.h); each
    // delivers whole IPv4 datagrams through ReceiveIcmpDatagram.
    void OpenSocket() {
        fd_ = raw_.AcquireSocket().Handle();
        // Both are refinements: without the filter the matching below still sorts the
        // datagrams, without kernel time stamps an answer is timed when it is read. A
        // datagram socket's kernel delivers only our own already.
        if (raw_.Kind() != IcmpSocketKind::Datagram)
            AttachEchoFilter(fd_, identifier_);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }

    void Send(size_t index) {
        Probe& p = probes_[index];
        if (s_.OnSend)
            s_.OnSend(index);
        uint8_t request[echo_request::kBytes];
        echo_request::Build(request, identifier_, Sequence(index), GetTickCount());
        p.sentMono = Now(CLOCK_MONOTONIC);
        p.sentReal = Now(CLOCK_REALTIME);
        try {
            if (fd_ < 0)
                OpenSocket(); // a failure leaves none: the next address tries again
            raw_.Host = DottedQuad(addresses_[index]);
            raw_.SendDatagram(request, echo_request::kBytes);
        } catch (...) {
            Settle(index, TimeoutAnswer(index));
            if (s_.OnSendFailed)
                s_.OnSendFailed(index, std::current_exception());
        }
    }

    uint16_t Sequence(size_t index) const { return uint16_t(s_.FirstSequence + index); }

    std::optional<size_t> IndexOf(uint16_t sequence) const {
        const size_t index = uint16_t(sequence - s_.FirstSequence);
        if (index < sent_)
            return index;
        return std::nullopt;
    }

    TReplyStatus TimeoutAnswer(size_t index) const {
        TReplyStatus r;
        r.ByteCount = 0;
        r.FromAddress = "0.0.0.0";
        r.SequenceNumber = Sequence(index);
        r.RoundTripMs = uint32_t(timeout_ / kMilli);
        r.ReplyKind = rkTimeOut;
        return r;
    }

    void Settle(size_t index, TReplyStatus reply) {
        Probe& p = probes_[index];
        if (p.settled)
            return;
        p.settled = true;
        p.reply = std::move(reply);
        while (oldestPending_ < sent_ && probes_[oldestPending_].settled)
            ++oldestPending_;
    }

    // Takes every datagram already queued.
    void Drain() {
        if (fd_ < 0)
            return;
        uint8_t buffer[kReceiveBytes];
        for (;;) {
            int64_t arrived = 0;
            const int n = ReceiveIcmpDatagram(fd_, raw_.Kind(), AF_INET, identifier_, buffer,
                                              sizeof buffer, &arrived);
            if (n <= 0)
                return; // nothing more queued, or a failed receive: the timeouts settle
            Take(buffer, n, arrived != 0 ? arrived : Now(CLOCK_REALTIME));
        }
    }

    void Take(const uint8_t* d, int n, Nanos arrivedReal) {
        // The engine's own rule: echo types by their identifier and sequence, every other type
        // by a complete quote of our request.
        const icmp_match::Reference about = icmp_match::ReadReference(d, n);
        if (!icmp_match::IsAbout(about, identifier_))
            return;
        const std::optional<size_t> index = IndexOf(about.sequence);
        if (!index || probes_[*index].settled)
            return;
        const Probe& p = probes_[*index];
        TReplyStatus r;
        FillFromDatagram(d, n, about, r);
        r.ReplyKind = KindOfIcmpType(about.ipv6, about.type).value_or(rkError);
        r.RoundTripMs = uint32_t(std::max<Nanos>(arrivedReal - p.sentReal, 0) / kMilli);
        Settle(*index, std::move(r));
    }

    void Expire(Nanos now) {
        for (size_t i = oldestPending_; i < sent_; ++i)
            if (!probes_[i].settled && now - probes_[i].sentMono >= timeout_)
                Settle(i, TimeoutAnswer(i));
    }

    void Deliver() {
        while (delivered_ < sent_ && probes_[delivered_].settled) {
            const size_t index = delivered_++;
            if (s_.OnSettled)
                s_.OnSettled(index, probes_[index].reply);
        }
    }

    // Until the socket has data or `wait` has passed, through the thread's cooperative wait
    // (whole milliseconds, rounded up: the time line stays exact, a send is never early);
    // false when nothing came.
    bool Wait(Nanos wait) {
        const auto ms = int32_t((std::max<Nanos>(wait, 0) + kMilli - 1) / kMilli);
        if (fd_ >= 0)
            return CooperativeWaitReadable(fd_, ms);
        // No socket could be had: only the pace is left to keep.
        const timespec ts{time_t(ms / 1000), long(ms % 1000) * kMilli};
        ::nanosleep(&ts, nullptr);
        if (TIdAntiFreeze* hook = TIdAntiFreeze::ForCurrentThread())
            hook->DoProcess();
        return false;
    }

    TEchoSweep& s_;
    const std::vector<uint32_t>& addresses_;
    std::vector<Probe> probes_;
    const uint16_t identifier_;
    TIdRawBase raw_;
    int fd_ = -1; // raw_'s socket once open
    Nanos timeout_ = 0;
    Nanos lastHook_ = 0;
    size_t sent_ = 0;
    size_t delivered_ = 0;
    size_t oldestPending_ = 0;
    bool stopped_ = false;
};

} // namespace

size_t TEchoSweep::Run(const std::vector<uint32_t>& addresses) {
    Sweep sweep(*this, addresses);
    return sweep.Run();
}

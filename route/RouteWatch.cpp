#include "RouteWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

#include "EchoSequences.h"
#include "HopNameResolver.h"
#include "HopProbeSocket.h"
#include "IdException.h"

namespace {

using Clock = std::chrono::steady_clock;

// A wait never lasts longer, so that a stop asked for without a wake (Ctrl-C) is seen soon.
constexpr int kLongestWaitMs = 200;

struct Probe {
    uint64_t round;
    int hop;
    Clock::time_point sent;
    Clock::time_point deadline;
};

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now)
        return 0;
    return int(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

class Watch {
public:
    Watch(const RouteWatchOptions& options, RouteWatchControl& control, RouteWatchSink& sink)
        : options_(options), control_(control), sink_(sink), socket_(options.target) {
        if (options.resolveNames)
            resolver_ = std::make_unique<HopNameResolver>();
    }

    RouteWatchSummary Run() {
        // Rounds keep an absolute time line, taken from the interval as it is now, so that a
        // shorter interval set by the user counts from the last round at once.
        Clock::time_point lastRound;
        bool started = false;
        bool wasPaused = false;
        while (!Stopped()) {
            const Clock::time_point now = Clock::now();
            const bool paused = control_.Paused();
            if (wasPaused && !paused)
                started = false; // resumed: a round at once
            wasPaused = paused;
            const auto interval =
                std::chrono::milliseconds(std::max(kMinWatchIntervalMs, control_.IntervalMs()));
            if (!paused && MoreRounds() && (!started || now >= lastRound + interval)) {
                // Held up for more than an interval: start the time line again, no burst.
                lastRound = started && now < lastRound + 2 * interval ? lastRound + interval : now;
                started = true;
                SendRound();
            }
            Collect();
            Expire(Clock::now());
            TakeNames();
            if (!MoreRounds() && outstanding_.empty())
                break;
            Wait(paused || !MoreRounds() ? Clock::time_point::max() : lastRound + interval);
        }
        socket_.Close();
        return summary_;
    }

private:
    bool MoreRounds() const {
        return options_.rounds == 0 || summary_.roundsSent < options_.rounds;
    }
    bool Stopped() const { return control_.StopRequested(); }

    void SendRound() {
        const uint64_t round = ++summary_.roundsSent;
        const int limit = std::clamp(control_.MaxHops(), 1, kWatchHopLimit);
        const int hops = std::min(end_.Hop().value_or(limit), limit);
        sink_.RoundSent(round, hops);
        rounds_[round] = 0;
        for (int hop = 1; hop <= hops; ++hop) {
            // A stop ends the round too: through a slow helper each send may take seconds.
            if (Stopped())
                break;
            const uint16_t sequence = sequences_.Take();
            const Clock::time_point sent = Clock::now();
            try {
                socket_.Send(hop, sequence);
            } catch (const EIdInvalidSocket&) {
                throw; // no raw socket at all: nothing can be watched
            } catch (const std::exception& e) {
                sink_.SendFailed(e.what());
                ProbeOutcome lost;
                lost.round = round;
                lost.hop = hop;
                Settle(lost);
                continue;
            }
            ++rounds_[round];
            outstanding_[sequence] =
                Probe{round, hop, sent, sent + std::chrono::milliseconds(options_.probeTimeoutMs)};
            order_.push_back(sequence);
        }
        SettleRounds();
    }

    void Collect() {
        HopProbeSocket::Reply reply;
        for (;;) {
            const HopProbeSocket::Read read = socket_.Receive(reply);
            if (read == HopProbeSocket::Read::Nothing)
                return;
            if (read == HopProbeSocket::Read::Other)
                continue;
            const auto it = outstanding_.find(reply.sequence);
            if (it == outstanding_.end())
                continue; // another command's, or one of ours already settled
            const Probe probe = it->second;
            outstanding_.erase(it);
            ProbeOutcome outcome;
            outcome.round = probe.round;
            outcome.hop = probe.hop;
            outcome.kind = reply.kind;
            outcome.address = reply.from;
            outcome.ms =
                std::chrono::duration<double, std::milli>(Clock::now() - probe.sent).count();
            if (outcome.kind == ProbeOutcome::Kind::TargetReply)
                summary_.targetAnswered = true;
            if (resolver_)
                resolver_->Request(outcome.address);
            Settle(outcome);
            --rounds_[probe.round];
            SettleRounds();
        }
    }

    void Expire(Clock::time_point now) {
        while (!order_.empty()) {
            const auto it = outstanding_.find(order_.front());
            if (it == outstanding_.end()) {
                order_.pop_front();
                continue;
            }
            if (it->second.deadline > now)
                return;
            ProbeOutcome lost;
            lost.round = it->second.round;
            lost.hop = it->second.hop;
            outstanding_.erase(it);
            order_.pop_front();
            Settle(lost);
            --rounds_[lost.round];
        }
        SettleRounds();
    }

    void Settle(const ProbeOutcome& outcome) {
        end_.Observe(outcome);
        sink_.ProbeSettled(outcome);
    }

    void SettleRounds() {
        while (!rounds_.empty() && rounds_.begin()->second == 0) {
            const uint64_t round = rounds_.begin()->first;
            rounds_.erase(rounds_.begin());
            sink_.RoundSettled(round);
        }
    }

    void TakeNames() {
        if (!resolver_)
            return;
        for (const auto& [address, name] : resolver_->TakeResolved())
            sink_.NameResolved(address, name);
    }

    void Wait(Clock::time_point nextRound) {
        const Clock::time_point now = Clock::now();
        int timeout = kLongestWaitMs;
        if (nextRound != Clock::time_point::max())
            timeout = std::min(timeout, MillisecondsUntil(nextRound, now));
        if (!order_.empty())
            if (const auto it = outstanding_.find(order_.front()); it != outstanding_.end())
                timeout = std::min(timeout, MillisecondsUntil(it->second.deadline, now));
        pollfd fds[3] = {{control_.Descriptor(), POLLIN, 0},
                         {socket_.Descriptor(), POLLIN, 0},
                         {resolver_ ? resolver_->Descriptor() : -1, POLLIN, 0}};
        if (::poll(fds, 3, timeout) > 0 && (fds[0].revents & POLLIN))
            control_.TakeWake();
    }

    const RouteWatchOptions& options_;
    RouteWatchControl& control_;
    RouteWatchSink& sink_;
    HopProbeSocket socket_;
    std::unique_ptr<HopNameResolver> resolver_;
    EchoSequences sequences_;
    PathEnd end_;
    std::map<uint16_t, Probe> outstanding_;
    std::deque<uint16_t> order_;     // sequence numbers in the order sent
    std::map<uint64_t, int> rounds_; // probes of each round still out
    RouteWatchSummary summary_;
};

} // namespace

RouteWatchControl::RouteWatchControl() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

RouteWatchControl::~RouteWatchControl() {
    ::close(wake_);
}

void RouteWatchControl::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void RouteWatchControl::TakeWake() const {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
}

void RouteWatchControl::Stop() {
    stop_ = true;
    Wake();
}

void RouteWatchControl::SetPaused(bool paused) {
    paused_ = paused;
    Wake();
}

void RouteWatchControl::SetIntervalMs(int ms) {
    intervalMs_ = std::max(kMinWatchIntervalMs, ms);
    Wake();
}

void RouteWatchControl::SetMaxHops(int hops) {
    maxHops_ = std::clamp(hops, 1, kWatchHopLimit);
    Wake();
}

bool RouteWatchControl::StopRequested() const {
    return stop_ || (ExternalStop && ExternalStop());
}

RouteWatchSummary RunRouteWatch(const RouteWatchOptions& options, RouteWatchControl& control,
                                RouteWatchSink& sink) {
    control.SetIntervalMs(options.intervalMs);
    control.SetMaxHops(options.maxHops);
    Watch watch(options, control, sink);
    return watch.Run();
}

#include "RouteWatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "FlowSocketTransport.h"
#include "HopNameResolver.h"
#include "IdException.h"
#include "IdRawBase.h"
#include "IdSocketErrors.h"
#include "ProbeLoop.h"
#include "ProbeScheduler.h"
#include "RawSocketTransport.h"

namespace {

constexpr int64_t kMilli = 1'000'000;
constexpr int64_t kAsnEndWaitNs = 3000 * kMilli;
constexpr int kHopBits = 8; // a probe's tag: its round, then its hop (the TTL, at most 255)

ProbeScheduler::Settings WatchSettings() {
    ProbeScheduler::Settings settings;
    // Results as they come, so a hop's answer shows before a silent hop's timeout; rounds are
    // settled in order here.
    settings.release = ProbeScheduler::Release::AsSettled;
    // Only an echo reply, time exceeded or unreachable says anything about a hop: another
    // type about a probe (a redirect) leaves it waiting.
    settings.settleOnOtherTypes = false;
    return settings;
}

class Watch {
public:
    Watch(const RouteWatchOptions& options, RouteWatchControl& control, RouteWatchSink& sink,
          ProbeTransport& transport, SequenceSpace& space)
        : options_(options), control_(control), sink_(sink), transport_(transport),
          scheduler_(transport, WatchSettings(), space) {
        if (options.resolveNames)
            resolver_ = std::make_unique<HopNameResolver>();
        if (options.asnLookups)
            asn_ = std::make_unique<AsnResolver>(options.asn);
        scheduler_.OnResult = [this](const ProbeResult& result) { Take(result); };
        scheduler_.StopSending = [this] { return Stopped(); };
        // One wait for all: the sockets, the control's wake-up (and the console's Ctrl-C),
        // the names and the networks as they come.
        loop_.Drive(scheduler_);
        loop_.Watch(control_.Descriptor(), [this] { control_.TakeWake(); });
        loop_.Watch(control_.ExternalStopDescriptor, {});
        if (resolver_)
            loop_.Watch(resolver_->Descriptor(), [this] { TakeNames(); });
        if (asn_)
            loop_.Watch(asn_->Descriptor(), [this] { TakeNames(); });
    }

    RouteWatchSummary Run() {
        // Rounds keep an absolute time line, taken from the interval as it is now, so that a
        // shorter interval set by the user counts from the last round at once.
        int64_t lastRound = 0;
        bool started = false;
        bool wasPaused = false;
        loop_.Run([&]() -> int64_t {
            if (Stopped())
                return ProbeLoop::kDone;
            const int64_t now = loop_.NowNs();
            const bool paused = control_.Paused();
            if (wasPaused && !paused)
                started = false; // resumed: a round at once
            wasPaused = paused;
            const int64_t interval =
                int64_t(std::max(kMinWatchIntervalMs, control_.IntervalMs())) * kMilli;
            if (!paused && MoreRounds() && (!started || now >= lastRound + interval)) {
                // Held up for more than an interval: start the time line again, no burst.
                lastRound = started && now < lastRound + 2 * interval ? lastRound + interval : now;
                started = true;
                SendRound();
                scheduler_.Pump(); // the round goes out now, not after the next wait
            }
            TakeNames();
            if (!MoreRounds() && scheduler_.Idle()) {
                // The last networks are worth a short wait; the resolver bounds each lookup.
                if (asnPending_ == 0)
                    return ProbeLoop::kDone;
                if (asnDeadline_ == ProbeLoop::kWhenSomethingComes)
                    asnDeadline_ = now + kAsnEndWaitNs;
                else if (now >= asnDeadline_)
                    return ProbeLoop::kDone;
            }
            return paused || !MoreRounds() ? asnDeadline_ : lastRound + interval;
        });
        summary_.wakeups = loop_.Wakeups();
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
        rounds_[round] = hops;
        if (!destination_.IsSet()) {
            // The front end read the target; a watch without an address loses its rounds.
            const EIdSocketError noAddress(WSAHOST_NOT_FOUND);
            for (int hop = 1; hop <= hops; ++hop) {
                sink_.SendFailed(noAddress.what());
                Lost(round, hop);
            }
            return;
        }
        const int flow = int((round - 1) % uint64_t(std::max(1, options_.flows)));
        for (int hop = 1; hop <= hops; ++hop) {
            ProbeParams probe;
            probe.kind = options_.kind;
            probe.port = ProbePortOf(options_.kind, options_.port);
            probe.flow = flow;
            probe.target = destination_;
            probe.ttl = hop;
            probe.timeoutMs = options_.probeTimeoutMs;
            probe.tag = round << kHopBits | uint64_t(hop);
            scheduler_.Submit(std::move(probe));
        }
    }

    void Take(const ProbeResult& result) {
        ProbeOutcome outcome;
        outcome.round = result.tag >> kHopBits;
        outcome.hop = int(result.tag & ((1u << kHopBits) - 1));
        if (options_.kind != ProbeKind::IcmpEcho) {
            outcome.flow = int((outcome.round - 1) % uint64_t(std::max(1, options_.flows)));
            outcome.flowPort = transport_.SourcePort(options_.kind, outcome.flow);
        }
        switch (result.kind) {
        case ProbeResult::Kind::SendFailed:
            try {
                std::rethrow_exception(result.failure);
            } catch (const EIdInvalidSocket&) {
                throw; // no raw socket at all: nothing can be watched
            } catch (const std::exception& e) {
                sink_.SendFailed(e.what());
            }
            Lost(outcome);
            return;
        case ProbeResult::Kind::Timeout:
            Lost(outcome);
            return;
        case ProbeResult::Kind::Answer:
            outcome.kind = ProbeOutcome::Kind::TargetReply;
            summary_.targetAnswered = true;
            break;
        case ProbeResult::Kind::Report:
            // ICMPv6 reports count as their IPv4 counterparts, as in the trace route.
            outcome.kind = result.reply.ReplyKind == rkTTLExceeded
                               ? ProbeOutcome::Kind::TimeExceeded
                               : ProbeOutcome::Kind::Unreachable;
            break;
        }
        outcome.address = result.reply.FromAddress;
        outcome.ms = result.ms;
        if (resolver_)
            resolver_->Request(outcome.address);
        if (asn_ && asnAsked_.insert(outcome.address).second) {
            ++asnPending_;
            asn_->Request(outcome.address);
        }
        Settle(outcome);
    }

    void Lost(uint64_t round, int hop) {
        ProbeOutcome lost;
        lost.round = round;
        lost.hop = hop;
        Settle(lost);
    }
    void Lost(const ProbeOutcome& probe) {
        ProbeOutcome lost = probe;
        lost.kind = ProbeOutcome::Kind::Lost;
        Settle(lost);
    }

    void Settle(const ProbeOutcome& outcome) {
        end_.Observe(outcome);
        sink_.ProbeSettled(outcome);
        --rounds_[outcome.round];
        // Rounds settle in order: a round whose probes are all in waits for those before it.
        while (!rounds_.empty() && rounds_.begin()->second == 0) {
            const uint64_t round = rounds_.begin()->first;
            rounds_.erase(rounds_.begin());
            sink_.RoundSettled(round);
        }
    }

    void TakeNames() {
        if (resolver_)
            for (const auto& [address, name] : resolver_->TakeResolved())
                sink_.NameResolved(address, name);
        if (asn_)
            for (const auto& [address, info] : asn_->TakeResolved()) {
                --asnPending_;
                sink_.AsnResolved(address, info);
            }
    }

    const RouteWatchOptions& options_;
    RouteWatchControl& control_;
    RouteWatchSink& sink_;
    ProbeTransport& transport_;
    ProbeScheduler scheduler_;
    ProbeLoop loop_;
    std::unique_ptr<HopNameResolver> resolver_;
    std::unique_ptr<AsnResolver> asn_;
    std::set<std::string> asnAsked_;
    int asnPending_ = 0; // asked and not answered yet
    int64_t asnDeadline_ = ProbeLoop::kWhenSomethingComes;
    const IpAddress destination_ = options_.target;
    PathEnd end_;
    std::map<uint64_t, int> rounds_; // probes of each round not settled yet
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
                                RouteWatchSink& sink, ProbeTransport& transport,
                                SequenceSpace& space) {
    control.SetIntervalMs(options.intervalMs);
    control.SetMaxHops(options.maxHops);
    Watch watch(options, control, sink, transport, space);
    return watch.Run();
}

RouteWatchSummary RunRouteWatch(const RouteWatchOptions& options, RouteWatchControl& control,
                                RouteWatchSink& sink) {
    if (options.kind != ProbeKind::IcmpEcho) {
        // Ordinary sockets: nothing here needs a right, the helper least of all.
        FlowSocketTransport transport;
        return RunRouteWatch(options, control, sink, transport, SequenceSpace::Process());
    }
    // The watch's own sockets, kept for its run and closed (the helper's at once) on every way
    // out, so that no request leaves after it.
    RawSocketTransport transport(RawSocketTransport::Settings{true, true});
    return RunRouteWatch(options, control, sink, transport, SequenceSpace::Process());
}

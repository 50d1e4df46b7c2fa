#include "Monitor.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "IdException.h"
#include "IdSocketErrors.h"
#include "ProbeLoop.h"
#include "ProbeScheduler.h"
#include "RawSocketTransport.h"
#include "Target.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scheduler's pace: never two sends closer than this, whatever the hosts and interval
// (100 hosts at the shortest interval are one a millisecond).
constexpr int64_t kPaceNs = 1'000'000;

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The loop's time (CLOCK_MONOTONIC, which the steady clock also reads) of a point in time.
int64_t LoopTime(Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
}

ProbeScheduler::Settings MonitorSettings() {
    ProbeScheduler::Settings settings;
    settings.paceNs = kPaceNs;
    settings.release = ProbeScheduler::Release::AsSettled;
    // A report about a probe (unreachable, time exceeded) settles it: the host did not answer.
    settings.settleOnOtherTypes = true;
    return settings;
}

class Monitor {
public:
    Monitor(const MonitorOptions& options, MonitorSink& sink, MonitorControl& control,
            ProbeTransport& transport, SequenceSpace& space)
        : options_(options), sink_(sink), control_(control),
          scheduler_(transport, MonitorSettings(), space) {
        scheduler_.OnResult = [this](const ProbeResult& result) { Take(result); };
        scheduler_.OnSend = [this](const ProbeParams& params) {
            if (auto it = probes_.find(params.tag); it != probes_.end())
                it->second.timeMs = WallMs();
        };
        scheduler_.StopSending = [this] { return control_.StopRequested(); };
        // One wait for all: the sockets, the control's wake-up and the console's Ctrl-C.
        loop_.Drive(scheduler_);
        loop_.Watch(control_.Descriptor(), [this] { control_.TakeWake(); });
        loop_.Watch(control_.ExternalStopDescriptor, {});
    }

    MonitorSummary Run() {
        for (const auto& host : options_.hosts)
            Add(host);
        Clock::time_point lastRound;
        bool started = false;
        loop_.Run([&]() -> int64_t {
            if (control_.StopRequested())
                return ProbeLoop::kDone;
            TakeHostChanges();
            const Clock::time_point now = Clock::now();
            const auto interval = std::chrono::milliseconds(control_.IntervalMs());
            // More hosts than the pace lets out in an interval: the next round waits for the
            // last one's requests to be out, rather than queueing without end.
            if (MoreRounds() && !Backlog() && (!started || now >= lastRound + interval)) {
                // Held up for more than an interval: start the time line again, no burst.
                lastRound = started && now < lastRound + 2 * interval ? lastRound + interval : now;
                started = true;
                StartRound(lastRound, interval);
            }
            if (SubmitDue(now))
                scheduler_.Pump(); // what is due goes out now, not after the next wait
            SettleRounds();
            if (!MoreRounds() && due_.empty() && rounds_.empty())
                return ProbeLoop::kDone;
            // While a backlog holds the next round, the scheduler's sends say when to wake.
            int64_t wake = MoreRounds() && !Backlog() ? LoopTime(lastRound + interval)
                                                      : ProbeLoop::kWhenSomethingComes;
            if (!due_.empty())
                wake = std::min(wake, LoopTime(due_.begin()->first));
            return wake;
        });
        return summary_;
    }

private:
    struct Host {
        uint64_t id = 0;
        std::string typed;
        IpAddress address;
        std::string addressText;
        HostHealth health;
    };
    // One host's place in one round.
    struct Slot {
        uint64_t hostId = 0;
        bool settled = false;
        bool sent = false; // submitted to the scheduler (else: its host went first)
        int64_t timeMs = 0;
        std::optional<double> rttMs;
    };
    struct Round {
        std::vector<Slot> slots;
        size_t pending = 0;
    };
    struct Probe {
        uint64_t round = 0;
        size_t slot = 0;
        int64_t timeMs = 0;
    };

    bool Backlog() const { return !due_.empty() || scheduler_.Unsent() > 0; }
    bool MoreRounds() const { return options_.rounds == 0 || roundsStarted_ < options_.rounds; }

    void Add(const std::string& typed) {
        if (FindHost(typed))
            return;
        Target target = ReadHostTarget(typed);
        if (typed.empty() || target.IsRange()) {
            sink_.HostFailed(typed, "not a host name or address: " + typed);
            return;
        }
        // Read once: a monitor that looked the name up each round would follow a moving name,
        // but would also stall every host behind a slow name server.
        if (const int error = ResolveTarget(target, AddressFamilyChoice::PreferIPv4); error != 0) {
            std::string why = SocketErrorText(error);
            sink_.HostFailed(typed, "unknown host " + typed + (why.empty() ? "" : ": " + why));
            return;
        }
        Host host;
        host.id = ++lastHostId_;
        host.typed = typed;
        host.address = target.address;
        host.addressText = target.address.Text();
        host.health = HostHealth(options_.rules);
        hosts_.push_back(std::move(host));
        sink_.HostAdded(hosts_.back().typed, hosts_.back().addressText);
    }

    Host* FindHost(const std::string& typed) {
        auto it = std::find_if(hosts_.begin(), hosts_.end(),
                               [&](const Host& h) { return h.typed == typed; });
        return it == hosts_.end() ? nullptr : &*it;
    }
    Host* FindHost(uint64_t id) {
        auto it =
            std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.id == id; });
        return it == hosts_.end() ? nullptr : &*it;
    }

    void TakeHostChanges() {
        for (auto& change : control_.TakeHostChanges()) {
            if (change.add)
                Add(change.host);
            else if (std::erase_if(hosts_, [&](const Host& h) { return h.typed == change.host; }))
                sink_.HostRemoved(change.host);
        }
    }

    // The round's probes go out spread over the interval, each host at its own offset, so
    // that many hosts never leave in one burst.
    void StartRound(Clock::time_point start, std::chrono::milliseconds interval) {
        const uint64_t number = ++roundsStarted_;
        Round& round = rounds_[number];
        round.slots.resize(hosts_.size());
        round.pending = hosts_.size();
        const auto spacing =
            hosts_.empty()
                ? Clock::duration::zero()
                : std::chrono::duration_cast<Clock::duration>(interval / double(hosts_.size()));
        for (size_t i = 0; i < hosts_.size(); ++i) {
            round.slots[i].hostId = hosts_[i].id;
            due_.emplace(start + spacing * int64_t(i), std::make_pair(number, i));
        }
    }

    // True when it submitted anything.
    bool SubmitDue(Clock::time_point now) {
        bool submitted = false;
        while (!due_.empty() && due_.begin()->first <= now) {
            const auto [number, index] = due_.begin()->second;
            due_.erase(due_.begin());
            Slot& slot = rounds_[number].slots[index];
            const Host* host = FindHost(slot.hostId);
            if (!host) {
                SettleSlot(number, index, std::nullopt);
                continue;
            }
            ProbeParams probe;
            probe.target = host->address;
            probe.timeoutMs = std::max(1, options_.timeoutMs);
            probe.tag = ++lastTag_;
            slot.timeMs = WallMs();
            slot.sent = true;
            probes_[probe.tag] = Probe{number, index, slot.timeMs};
            scheduler_.Submit(std::move(probe));
            submitted = true;
        }
        return submitted;
    }

    void Take(const ProbeResult& result) {
        auto it = probes_.find(result.tag);
        if (it == probes_.end())
            return;
        const Probe probe = it->second;
        probes_.erase(it);
        rounds_[probe.round].slots[probe.slot].timeMs = probe.timeMs;
        std::optional<double> rtt;
        switch (result.kind) {
        case ProbeResult::Kind::Answer:
            rtt = result.ms;
            summary_.anyAnswered = true;
            break;
        case ProbeResult::Kind::SendFailed:
            try {
                std::rethrow_exception(result.failure);
            } catch (const EIdInvalidSocket&) {
                throw; // no raw socket at all: nothing can be monitored
            } catch (const std::exception& e) {
                // Told once while it keeps failing the same way (a host with no route).
                if (e.what() != lastFailure_)
                    sink_.Notice(e.what());
                lastFailure_ = e.what();
            }
            break;
        case ProbeResult::Kind::Report:
        case ProbeResult::Kind::Timeout:
            break;
        }
        SettleSlot(probe.round, probe.slot, rtt);
    }

    void SettleSlot(uint64_t number, size_t index, std::optional<double> rtt) {
        Round& round = rounds_[number];
        Slot& slot = round.slots[index];
        if (slot.settled)
            return;
        slot.settled = true;
        slot.rttMs = rtt;
        --round.pending;
    }

    // Rounds settle in order: a round whose probes are all in waits for those before it.
    void SettleRounds() {
        while (!rounds_.empty() && rounds_.begin()->second.pending == 0) {
            const uint64_t number = rounds_.begin()->first;
            const Round round = std::move(rounds_.begin()->second);
            rounds_.erase(rounds_.begin());
            std::vector<MonitorSample> samples;
            std::vector<HistoryEvent> events;
            for (const Slot& slot : round.slots) {
                Host* host = FindHost(slot.hostId);
                if (!host || !slot.sent)
                    continue; // removed while the round was out
                MonitorSample sample;
                sample.host = host->typed;
                sample.address = host->addressText;
                sample.timeMs = slot.timeMs;
                sample.rttMs = slot.rttMs;
                if (auto change = host->health.Observe(slot.rttMs))
                    events.push_back({host->typed, host->addressText, slot.timeMs, change->from,
                                      change->to, change->detail});
                sample.state = host->health.State();
                samples.push_back(std::move(sample));
            }
            ++summary_.rounds;
            sink_.RoundSettled(number, samples);
            for (const auto& event : events)
                sink_.StateChanged(event);
        }
    }

    const MonitorOptions& options_;
    MonitorSink& sink_;
    MonitorControl& control_;
    ProbeScheduler scheduler_;
    ProbeLoop loop_;
    std::vector<Host> hosts_; // in the order they were added: their slots in a round
    uint64_t lastHostId_ = 0;
    uint64_t roundsStarted_ = 0;
    std::map<uint64_t, Round> rounds_;                                  // started, not settled yet
    std::multimap<Clock::time_point, std::pair<uint64_t, size_t>> due_; // round, slot
    std::unordered_map<uint64_t, Probe> probes_;                        // by tag
    uint64_t lastTag_ = 0;
    std::string lastFailure_;
    MonitorSummary summary_;
};

} // namespace

MonitorSummary RunMonitor(const MonitorOptions& options, MonitorSink& sink, MonitorControl& control,
                          ProbeTransport& transport, SequenceSpace& space) {
    control.SetIntervalMs(options.intervalMs);
    Monitor monitor(options, sink, control, transport, space);
    return monitor.Run();
}

MonitorSummary RunMonitor(const MonitorOptions& options, MonitorSink& sink,
                          MonitorControl& control) {
    // The monitor's own sockets, kept for its run and closed on every way out, so that no
    // request leaves after it.
    RawSocketTransport transport(RawSocketTransport::Settings{true, true});
    return RunMonitor(options, sink, control, transport, SequenceSpace::Process());
}

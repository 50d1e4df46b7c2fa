#include "Monitor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "IdException.h"
#include "IdSocketErrors.h"
#include "NameLookups.h"
#include "ProbeLoop.h"
#include "ProbeScheduler.h"
#include "RawSocketTransport.h"
#include "Target.h"

namespace {

using Clock = std::chrono::steady_clock;

// The scheduler's pace: never two sends closer than this, whatever the hosts and interval
// (100 hosts at the shortest interval are one a millisecond).
constexpr int64_t kPaceNs = 1'000'000;
// At the start the first round waits this long at most for the names being looked up, so
// that names the resolver knows at once are in it; a slow one joins a later round.
constexpr auto kFirstLookupGrace = std::chrono::milliseconds(200);
// A round is late, and said to be once, when a probe of it goes out later than its place on
// the time line by more than a tenth of the interval, and by this at least.
constexpr int64_t kLateAtLeastMs = 10;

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
          scheduler_(transport, MonitorSettings(), space),
          lookups_(NameLookups::Settings{4, options.lookupRetryFirstMs, options.lookupRetryMostMs}),
          rules_(options.rules) {
        scheduler_.OnResult = [this](const ProbeResult& result) { Take(result); };
        scheduler_.OnSend = [this](const ProbeParams& params) {
            if (auto it = probes_.find(params.tag); it != probes_.end()) {
                it->second.timeMs = WallMs();
                Slot& slot = rounds_[it->second.round].slots[it->second.slot];
                slot.lateMs = LateMs(slot.planned);
            }
        };
        scheduler_.StopSending = [this] { return control_.StopRequested(); };
        // One wait for all: the sockets, the control's wake-up, the console's Ctrl-C and the
        // name lookups' answers (taken at the next step).
        loop_.Drive(scheduler_);
        loop_.Watch(control_.Descriptor(), [this] { control_.TakeWake(); });
        loop_.Watch(control_.ExternalStopDescriptor, {});
        loop_.Watch(lookups_.Descriptor(), {});
    }

    MonitorSummary Run() {
        for (const auto& host : options_.hosts)
            Add(host);
        const Clock::time_point graceEnd = Clock::now() + kFirstLookupGrace;
        Clock::time_point lastRound;
        bool started = false;
        loop_.Run([&]() -> int64_t {
            if (control_.StopRequested())
                return ProbeLoop::kDone;
            TakeHostChanges();
            TakeLookupAnswers();
            const Clock::time_point now = Clock::now();
            const auto interval = std::chrono::milliseconds(control_.IntervalMs());
            // No round while the only hosts are names still being looked up, nor before the
            // names the resolver answers at once are in.
            const bool forNames =
                !looking_.empty() && (hosts_.empty() || (!started && now < graceEnd));
            // More hosts than the pace lets out in an interval: the next round waits for the
            // last one's requests to be out, rather than queueing without end.
            const bool ready = MoreRounds() && !Backlog() && !forNames;
            if (ready && (!started || now >= lastRound + interval)) {
                // Where the round belongs on the time line: how late it is measures from there.
                const Clock::time_point due = started ? lastRound + interval : now;
                // Held up for more than an interval: start the time line again, no burst.
                lastRound = started && now < lastRound + 2 * interval ? lastRound + interval : now;
                started = true;
                StartRound(lastRound, due, interval);
            }
            if (SubmitDue(now))
                scheduler_.Pump(); // what is due goes out now, not after the next wait
            SettleRounds();
            if (!MoreRounds() && due_.empty() && rounds_.empty())
                return ProbeLoop::kDone;
            // While a backlog holds the next round, the scheduler's sends say when to wake.
            int64_t wake = ProbeLoop::kWhenSomethingComes;
            if (ready)
                wake = LoopTime(lastRound + interval);
            else if (forNames && !started && !hosts_.empty())
                wake = LoopTime(graceEnd);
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
        Clock::time_point planned; // its place on the time line
        int64_t lateMs = 0;        // how much later than planned it went out
        std::string failure;       // why it could not be sent
    };
    struct Round {
        std::vector<Slot> slots;
        size_t pending = 0;
        int64_t steadyMs = 0; // its start, on the steady clock (the hold-downs' time)
    };
    struct Probe {
        uint64_t round = 0;
        size_t slot = 0;
        int64_t timeMs = 0;
    };

    bool Backlog() const { return !due_.empty() || scheduler_.Unsent() > 0; }
    bool MoreRounds() const { return options_.rounds == 0 || roundsStarted_ < options_.rounds; }

    void Add(const std::string& typed) {
        if (FindHost(typed) || LookingUp(typed))
            return;
        Target target = ReadHostTarget(typed);
        if (typed.empty() || target.IsRange()) {
            sink_.HostFailed(typed, "not a host name or address: " + typed);
            return;
        }
        const uint64_t id = ++lastHostId_;
        if (target.Resolved()) {
            Insert(id, typed, target.address);
            return;
        }
        // A name is looked up once it resolves, beside the probing: a slow name server never
        // holds the other hosts' probes. It is not looked up each round (that would follow a
        // moving name, but a slow server would then hold every round).
        looking_[id] = typed;
        lookups_.Ask(id, typed);
    }

    // Hosts keep the order they were asked for in, whenever their names resolve.
    void Insert(uint64_t id, const std::string& typed, const IpAddress& address) {
        Host host;
        host.id = id;
        host.typed = typed;
        host.address = address;
        host.addressText = address.Text();
        host.health = HostHealth(rules_);
        const auto at =
            std::find_if(hosts_.begin(), hosts_.end(), [id](const Host& h) { return h.id > id; });
        const Host& added = *hosts_.insert(at, std::move(host));
        sink_.HostAdded(added.typed, added.addressText);
    }

    bool LookingUp(const std::string& typed) const {
        return std::any_of(looking_.begin(), looking_.end(),
                           [&](const auto& entry) { return entry.second == typed; });
    }

    void TakeLookupAnswers() {
        for (const NameLookups::Answer& answer : lookups_.Take()) {
            const auto it = looking_.find(answer.id);
            if (it == looking_.end())
                continue; // removed meanwhile
            const std::string typed = it->second;
            if (answer.error == 0) {
                looking_.erase(it);
                Insert(answer.id, typed, answer.address);
                continue;
            }
            const std::string why = SocketErrorText(answer.error);
            sink_.HostLookupFailed(typed, "unknown host " + typed + (why.empty() ? "" : ": " + why),
                                   answer.retryInMs);
        }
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
        if (auto rules = control_.TakeRules()) {
            rules_ = *rules;
            for (Host& host : hosts_)
                host.health.SetRules(rules_);
        }
        for (auto& change : control_.TakeHostChanges()) {
            if (change.add) {
                Add(change.host);
                continue;
            }
            bool removed =
                std::erase_if(hosts_, [&](const Host& h) { return h.typed == change.host; });
            for (auto it = looking_.begin(); it != looking_.end();)
                if (it->second == change.host) {
                    lookups_.Cancel(it->first);
                    it = looking_.erase(it);
                    removed = true;
                } else {
                    ++it;
                }
            if (removed)
                sink_.HostRemoved(change.host);
        }
    }

    // The round's probes go out spread over the interval, each host at its own offset, so
    // that many hosts never leave in one burst.
    void StartRound(Clock::time_point start, Clock::time_point due,
                    std::chrono::milliseconds interval) {
        const uint64_t number = ++roundsStarted_;
        Round& round = rounds_[number];
        round.slots.resize(hosts_.size());
        round.pending = hosts_.size();
        round.steadyMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
        const auto spacing =
            hosts_.empty()
                ? Clock::duration::zero()
                : std::chrono::duration_cast<Clock::duration>(interval / double(hosts_.size()));
        for (size_t i = 0; i < hosts_.size(); ++i) {
            round.slots[i].hostId = hosts_[i].id;
            round.slots[i].planned = due + spacing * int64_t(i);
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
            slot.lateMs = LateMs(slot.planned);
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
        Slot& slot = rounds_[probe.round].slots[probe.slot];
        slot.timeMs = probe.timeMs;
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
                // Told once while it keeps failing the same way (a host with no route); the
                // sample is a loss that says why.
                if (e.what() != lastFailure_)
                    sink_.Notice(e.what());
                lastFailure_ = e.what();
                slot.failure = e.what();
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
            int64_t lateMs = 0;
            for (const Slot& slot : round.slots) {
                Host* host = FindHost(slot.hostId);
                if (!host || !slot.sent)
                    continue; // removed while the round was out
                MonitorSample sample;
                sample.host = host->typed;
                sample.address = host->addressText;
                sample.timeMs = slot.timeMs;
                sample.rttMs = slot.rttMs;
                sample.lateMs = slot.lateMs;
                sample.failure = slot.failure;
                lateMs = std::max(lateMs, slot.lateMs);
                if (auto change = host->health.Observe(slot.rttMs, round.steadyMs))
                    events.push_back({host->typed, host->addressText, slot.timeMs, change->from,
                                      change->to, change->detail});
                sample.state = host->health.State();
                samples.push_back(std::move(sample));
            }
            ++summary_.rounds;
            TellLateness(samples.size(), lateMs);
            sink_.RoundSettled(number, samples);
            for (const auto& event : events)
                sink_.StateChanged(event);
        }
    }

    static int64_t LateMs(Clock::time_point planned) {
        const auto late = Clock::now() - planned;
        return late <= Clock::duration::zero()
                   ? 0
                   : std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
    }

    // Said once a run: the hosts do not fit the interval at the pace (or the machine is too
    // busy). Every sample carries its own lateness for the metrics and the JSON.
    void TellLateness(size_t hosts, int64_t lateMs) {
        const int64_t interval = control_.IntervalMs();
        if (toldLate_ || lateMs <= std::max(kLateAtLeastMs, interval / 10))
            return;
        toldLate_ = true;
        char text[200];
        std::snprintf(text, sizeof text,
                      "Rounds are late: %zu hosts at %.1f s could not all be pinged within the "
                      "interval (%lld ms late); a longer interval or fewer hosts keeps the pace.",
                      hosts, double(interval) / 1000.0, static_cast<long long>(lateMs));
        sink_.Notice(text);
    }

    const MonitorOptions& options_;
    MonitorSink& sink_;
    MonitorControl& control_;
    ProbeScheduler scheduler_;
    std::vector<Host> hosts_; // in the order they were added: their slots in a round
    uint64_t lastHostId_ = 0;
    uint64_t roundsStarted_ = 0;
    std::map<uint64_t, Round> rounds_;                                  // started, not settled yet
    std::multimap<Clock::time_point, std::pair<uint64_t, size_t>> due_; // round, slot
    std::unordered_map<uint64_t, Probe> probes_;                        // by tag
    uint64_t lastTag_ = 0;
    std::string lastFailure_;
    MonitorSummary summary_;
    NameLookups lookups_;
    std::map<uint64_t, std::string> looking_; // host id -> name, while it is looked up
    bool toldLate_ = false;
    AlertRules rules_; // the options' until the control sets others
    ProbeLoop loop_;   // last: it goes first, before what it drives and watches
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

/*
 * Sends probes over one transport, matches what comes back, and hands on one result per probe.
 * Probes sit in a deque in submission order, and a probe's id minus first_ gives its index. Each
 * Pump sends what is due in order, reads up to 256 datagrams and 256 flow reports, and times out
 * what is past its deadline. It then hands results on in the chosen release order and pops
 * handed-on probes off the deque's front. A probe's sequence number is taken from the shared
 * SequenceSpace when it is sent and mapped in outstanding_ until the probe settles, times out or
 * is abandoned, and then given back.
 */
#include "ProbeScheduler.h"

#include <time.h>

#include <algorithm>
#include <set>
#include <utility>

#include "EchoRequest.h"
#include "IcmpDecoder.h"
#include "IcmpMatch.h"
#include "TickCount.h"

namespace {

constexpr int64_t kMilli = 1'000'000;
// Room for one received datagram.
constexpr int kReceiveBytes = 1024;
// Datagrams taken in one step at most, so that a flood cannot hold a step for ever.
constexpr int kMostPerDrain = 256;
// How soon a probe that waits for a free number looks again (another scheduler may free one).
constexpr int64_t kNumberRetryNs = 20 * kMilli;

class SystemClock final : public ProbeClock {
public:
    int64_t MonotonicNs() override { return Read(CLOCK_MONOTONIC); }
    int64_t WallNs() override { return Read(CLOCK_REALTIME); }

private:
    // Nanoseconds since the given clock's epoch.
    static int64_t Read(clockid_t clock) {
        timespec ts{};
        ::clock_gettime(clock, &ts);
        return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }
};

} // namespace

ProbeClock& ProbeClock::System() {
    // Built at the first call and then shared by every scheduler and loop that uses the default
    // clock.
    static SystemClock clock;
    return clock;
}

ProbeScheduler::ProbeScheduler(ProbeTransport& transport, Settings settings, SequenceSpace& space,
                               ProbeClock& clock)
    : transport_(transport), settings_(settings), space_(space), clock_(clock),
      identifier_(transport.Identifier()) {}

ProbeScheduler::~ProbeScheduler() {
    Abandon();
}

ProbeScheduler::Probe* ProbeScheduler::At(uint64_t id) {
    // The first test keeps the unsigned subtraction from wrapping. With first_ = 10 and three
    // probes, ids 10 to 12 resolve, while 9 (already handed on) and 13 give nullptr.
    if (id < first_ || id - first_ >= probes_.size())
        return nullptr;
    return &probes_[size_t(id - first_)];
}

void ProbeScheduler::Submit(ProbeParams params) {
    Probe p;
    p.params = std::move(params);
    // Ids keep growing as probes are popped off the front, so a late reply or deadline for a
    // popped probe finds nothing.
    p.id = first_ + probes_.size();
    probes_.push_back(std::move(p));
    ++undelivered_;
    ++unsent_;
    // Clearing held_ makes NextDueNs return 0, so the loop steps at once.
    held_ = false; // the next step looks again: this one's flow may be free
}

size_t ProbeScheduler::Unsent() const {
    return unsent_;
}

void ProbeScheduler::SkipSent() {
    // Stops at the first probe still unsent, even when it waits on a busy flow while later ones
    // have gone out.
    while (nextUnsent_ < first_ + probes_.size() &&
           (At(nextUnsent_)->sent || At(nextUnsent_)->dropped))
        ++nextUnsent_;
}

void ProbeScheduler::Pump() {
    ++pumps_;
    // Sending first and draining afterwards gives every probe sent in this step a chance to have
    // its reply counted before Expire runs.
    SendDue(clock_.MonotonicNs());
    Drain();
    Expire(clock_.MonotonicNs());
    Deliver();
    // A number or a flow freed just now goes to the probe that waited for it at once.
    if (waitingForNumber_ || held_)
        SendDue(clock_.MonotonicNs());
}

void ProbeScheduler::SendDue(int64_t now) {
    // Both flags are worked out afresh at each call.
    waitingForNumber_ = false;
    held_ = false;
    // Flows passed over in this step: a flow's probes keep their order.
    std::set<std::pair<ProbeKind, int>> busy;
    for (uint64_t id = nextUnsent_; id < first_ + probes_.size(); ++id) {
        Probe& p = *At(id);
        if (p.sent || p.dropped)
            continue;
        // The first send of a run never waits for the pace.
        if (settings_.paceNs > 0 && started_ && now < nextSend_)
            return;
        if (StopSending && StopSending())
            return;
        if (p.params.kind != ProbeKind::IcmpEcho) {
            const std::pair<ProbeKind, int> flow{p.params.kind, p.params.flow};
            if (busy.contains(flow) || transport_.FlowBusy(flow.first, flow.second)) {
                busy.insert(flow);
                continue;
            }
        }
        // Failing to get a sequence number is the only false result: a failed send still settles
        // the probe and returns true.
        if (!SendOne(p)) {
            waitingForNumber_ = true; // later probes keep their order behind it
            return;
        }
        --unsent_;
        SkipSent();
        if (settings_.paceNs > 0) {
            // Sends keep their pace; only a run held up for more than one interval (a slow
            // step of the driver) starts its time line again rather than sending a burst.
            nextSend_ = started_ ? nextSend_ + settings_.paceNs : now + settings_.paceNs;
            if (nextSend_ < now)
                nextSend_ = now + settings_.paceNs;
            started_ = true;
            return; // one per step: the next is due a pace later
        }
        started_ = true;
    }
    // This line is reached only when every unsent probe was skipped for a busy flow. NextDueNs
    // then asks for no immediate step until something settles.
    held_ = unsent_ > 0;
}

bool ProbeScheduler::SendOne(Probe& p) {
    uint16_t sequence = 0;
    if (p.params.sequence) {
        // A caller's own number fails to claim while it is outstanding anywhere in the shared
        // space, and the probe then waits with the others behind it.
        if (!space_.Claim(*p.params.sequence))
            return false;
        sequence = *p.params.sequence;
    } else {
        const std::optional<uint16_t> taken = space_.Take();
        if (!taken)
            return false;
        sequence = *taken;
    }
    p.sent = true;
    p.sequence = sequence;
    // Records which Pump sent it, so Expire gives it at least one wait before timing it out.
    p.pump = pumps_;
    // Called only inside the catch blocks below, where current_exception is the failure. The
    // number is given back, and the probe never enters outstanding_ or deadlines_.
    const auto failed = [&] {
        space_.Release(sequence);
        ProbeResult result = TimeoutResult(p, ProbeResult::Kind::SendFailed);
        result.failure = std::current_exception();
        Settle(p, std::move(result));
        if (OnSendFailed)
            OnSendFailed(p.params, p.result.failure);
    };
    // The socket (and the helper behind it) is opened before the clock starts: the first
    // probe's time is then its own, not the opening's.
    if (p.params.kind == ProbeKind::IcmpEcho) {
        try {
            // If opening fails, the probe still gets OnSend and its send times before it settles
            // as SendFailed. Sending then goes on with the next probe.
            transport_.Ready(p.params.target, p.params.ttl);
        } catch (...) {
            if (OnSend)
                OnSend(p.params);
            p.sentMono = clock_.MonotonicNs();
            p.sentWall = clock_.WallNs();
            failed();
            return true;
        }
    }
    if (OnSend)
        OnSend(p.params);
    p.sentMono = clock_.MonotonicNs();
    p.sentWall = clock_.WallNs();
    // A negative timeout counts as 0, so the deadline equals the send time.
    p.deadline = p.sentMono + int64_t(std::max<int32_t>(p.params.timeoutMs, 0)) * kMilli;
    try {
        if (p.params.kind == ProbeKind::IcmpEcho) {
            uint8_t request[echo_request::kBytes];
            echo_request::Build(request, identifier_, sequence, GetTickCount(), p.params.payload,
                                p.params.target.IsIPv6());
            transport_.Send(p.params.target, p.params.ttl, request, sizeof request);
        } else {
            FlowProbe probe;
            probe.to = p.params.target;
            probe.ttl = p.params.ttl;
            probe.kind = p.params.kind;
            probe.port = p.params.port;
            probe.flow = p.params.flow;
            probe.sequence = sequence;
            probe.size = p.params.size;
            transport_.SendFlow(probe);
        }
    } catch (...) {
        failed();
        return true;
    }
    // The probe is registered only after the send succeeded; only from here can a reply or a
    // deadline settle it.
    outstanding_[sequence] = p.id;
    deadlines_.emplace(p.deadline, p.id);
    return true;
}

void ProbeScheduler::Drain() {
    uint8_t buffer[kReceiveBytes];
    for (int i = 0; i < kMostPerDrain; ++i) {
        int64_t arrived = 0;
        int error = 0;
        const int n = transport_.Receive(buffer, sizeof buffer, arrived, error);
        if (n == 0)
            break;
        if (n < 0) {
            if (OnReceiveFailed)
                OnReceiveFailed(error);
            // A failed read ends the whole drain, so flow reports are also left for the next Pump.
            return; // the deadlines settle what is out
        }
        Take(buffer, n, arrived);
    }
    for (int i = 0; i < kMostPerDrain; ++i) {
        FlowReport report;
        int error = 0;
        const int n = transport_.ReceiveFlow(report, error);
        if (n == 0)
            return;
        if (n < 0) {
            if (OnReceiveFailed)
                OnReceiveFailed(error);
            return;
        }
        TakeFlow(report);
    }
}

void ProbeScheduler::Forget(const Probe& p) {
    space_.Release(p.sequence);
    if (p.params.kind != ProbeKind::IcmpEcho)
        transport_.FlowSettled(p.sequence);
}

void ProbeScheduler::TakeFlow(const FlowReport& report) {
    // A report that matches no outstanding probe, belongs to an echo probe or has an unknown type
    // (with settleOnOtherTypes off) is dropped quietly: unlike Take, it raises no OnStray.
    const auto it = outstanding_.find(report.sequence);
    Probe* p = it != outstanding_.end() ? At(it->second) : nullptr;
    const std::optional<TReplyKind> kind = report.answer ? std::optional<TReplyKind>(rkEcho)
                                                         : KindOfIcmpType(report.ipv6, report.type);
    if (p == nullptr || p->settled || p->params.kind == ProbeKind::IcmpEcho ||
        (!kind && !settings_.settleOnOtherTypes))
        return; // a late report of a probe already settled
    outstanding_.erase(it);
    Forget(*p);
    ProbeResult r;
    r.kind = report.answer ? ProbeResult::Kind::Answer : ProbeResult::Kind::Report;
    r.reply.FromAddress = report.from.Text();
    // 40 bytes for an IPv6 header, 20 for an IPv4 header without options.
    r.reply.HeaderBytes = report.ipv6 ? 40 : 20;
    r.reply.MessageType = report.type;
    r.reply.ReplyKind = kind.value_or(rkError);
    r.reply.SequenceNumber = p->sequence;
    r.code = report.code;
    r.mtu = report.mtu;
    // The kernel's wall-clock stamp is used when present, otherwise the monotonic time of this
    // read. 2,500,000 ns gives ms = 2.5 and RoundTripMs = 2. A negative span counts as 0.
    const int64_t took =
        report.arrivedNs != 0 ? report.arrivedNs - p->sentWall : clock_.MonotonicNs() - p->sentMono;
    r.ms = double(std::max<int64_t>(took, 0)) / double(kMilli);
    r.reply.RoundTripMs = uint32_t(std::max<int64_t>(took, 0) / kMilli);
    Settle(*p, std::move(r));
}

void ProbeScheduler::Take(const uint8_t* d, int n, int64_t arrivedWall) {
    // The engine's one rule: echo replies by their own identifier and sequence, every other
    // type by a complete quote of our request.
    const icmp_match::Reference about = icmp_match::ReadReference(d, n);
    // Only a datagram that icmp_match takes as ours for this identifier is looked up by its
    // sequence.
    const auto it = icmp_match::IsAbout(about, identifier_) ? outstanding_.find(about.sequence)
                                                            : outstanding_.end();
    Probe* p = it != outstanding_.end() ? At(it->second) : nullptr;
    const std::optional<TReplyKind> kind = KindOfIcmpType(about.ipv6, about.type);
    if (p == nullptr || p->settled || p->params.kind != ProbeKind::IcmpEcho ||
        (!kind && !settings_.settleOnOtherTypes)) {
        if (OnStray)
            OnStray(d, n);
        return;
    }
    outstanding_.erase(it);
    space_.Release(p->sequence);
    ProbeResult r;
    // An unknown type gives nullopt, which is not rkEcho, so it settles as a Report with ReplyKind
    // rkError.
    r.kind = kind == rkEcho ? ProbeResult::Kind::Answer : ProbeResult::Kind::Report;
    FillFromDatagram(d, n, about, r.reply);
    r.reply.ReplyKind = kind.value_or(rkError);
    r.reply.SequenceNumber = p->sequence;
    const int64_t took =
        arrivedWall != 0 ? arrivedWall - p->sentWall : clock_.MonotonicNs() - p->sentMono;
    r.ms = double(std::max<int64_t>(took, 0)) / double(kMilli);
    r.reply.RoundTripMs = uint32_t(std::max<int64_t>(took, 0) / kMilli);
    Settle(*p, std::move(r));
}

void ProbeScheduler::Expire(int64_t now) {
    std::vector<Deadline> sentThisStep;
    // Entries of probes that were already settled stay in the heap and are discarded here.
    while (!deadlines_.empty() && deadlines_.top().first <= now) {
        const Deadline due = deadlines_.top();
        deadlines_.pop();
        Probe* p = At(due.second);
        if (p == nullptr || p->settled)
            continue;
        // What went out in this step has had no wait yet: its answer may still be on the way
        // in (a timeout of 0 is one poll).
        if (p->pump == pumps_) {
            // Pushed back only after the loop; pushing inside it would pop the same entry again at
            // once.
            sentThisStep.push_back(due);
            continue;
        }
        outstanding_.erase(p->sequence);
        Forget(*p);
        Settle(*p, TimeoutResult(*p, ProbeResult::Kind::Timeout));
    }
    for (const Deadline& due : sentThisStep)
        deadlines_.push(due);
}

ProbeResult ProbeScheduler::TimeoutResult(const Probe& p, ProbeResult::Kind kind) const {
    ProbeResult r;
    r.kind = kind;
    r.reply.ByteCount = 0;
    r.reply.FromAddress = "0.0.0.0";
    r.reply.SequenceNumber = p.sequence;
    // A timeout reports its full timeout as the round trip.
    r.reply.RoundTripMs = uint32_t(std::max<int32_t>(p.params.timeoutMs, 0));
    r.reply.ReplyKind = rkTimeOut;
    return r;
}

void ProbeScheduler::Settle(Probe& p, ProbeResult result) {
    // A probe settles at most once; later reports or deadlines change nothing.
    if (p.settled)
        return;
    p.settled = true;
    result.tag = p.params.tag;
    result.sequence = p.sequence;
    p.result = std::move(result);
    if (settings_.release == Release::AsSettled)
        ready_.push_back(p.id);
}

void ProbeScheduler::Deliver() {
    auto dropDelivered = [this] {
        while (!probes_.empty() && probes_.front().delivered) {
            probes_.pop_front();
            ++first_;
        }
    };
    if (settings_.release == Release::InSubmissionOrder) {
        // Stops at the first unsettled probe, so every result behind it waits. Each result is
        // moved out and popped before OnResult runs, so an exception leaves the rest for the next
        // Pump.
        while (!probes_.empty() && probes_.front().settled) {
            const bool dropped = probes_.front().dropped;
            const ProbeResult r = std::move(probes_.front().result);
            probes_.pop_front();
            ++first_;
            if (dropped)
                continue; // counted off when it was cancelled
            --undelivered_;
            if (OnResult)
                OnResult(r);
        }
        return;
    }
    while (!ready_.empty()) {
        Probe* p = At(ready_.front());
        ready_.pop_front();
        // In AsSettled mode, probes are marked delivered and the handed-on front is popped before
        // OnResult, for the same reason.
        if (p == nullptr || p->delivered)
            continue;
        p->delivered = true;
        const ProbeResult r = std::move(p->result);
        dropDelivered();
        --undelivered_;
        if (OnResult)
            OnResult(r);
    }
}

size_t ProbeScheduler::CancelUnsent() {
    size_t dropped = 0;
    for (uint64_t id = nextUnsent_; id < first_ + probes_.size(); ++id) {
        Probe& p = *At(id);
        if (p.sent || p.dropped)
            continue;
        // Held behind a busy flow, with sent probes after it: it stays in its place, done.
        p.dropped = p.settled = p.delivered = true;
        --undelivered_;
        ++dropped;
    }
    // Trailing dropped probes are removed outright, and the next Submit takes their ids again.
    while (!probes_.empty() && probes_.back().dropped)
        probes_.pop_back();
    // Brought back inside the deque after that trim.
    nextUnsent_ = std::min<uint64_t>(nextUnsent_, first_ + probes_.size());
    SkipSent();
    unsent_ = 0;
    waitingForNumber_ = false;
    held_ = false;
    return dropped;
}

void ProbeScheduler::Abandon() {
    for (const auto& [sequence, id] : outstanding_)
        if (const Probe* p = At(id))
            Forget(*p);
        else
            space_.Release(sequence);
    outstanding_.clear();
    // Moving first_ past every id makes late replies and deadlines for them resolve to nullptr.
    first_ += probes_.size();
    nextUnsent_ = first_;
    probes_.clear();
    ready_.clear();
    deadlines_ = {};
    undelivered_ = 0;
    unsent_ = 0;
    waitingForNumber_ = false;
    held_ = false;
}

int64_t ProbeScheduler::NextDueNs() const {
    int64_t due = INT64_MAX;
    // Results waiting to be handed on need a step at once.
    if (!ready_.empty())
        return 0;
    // A probe sendable now asks for 0. A probe with no free number looks again after 20 ms, and a
    // paced run waits for its next send. When held_ is set, only the deadlines count.
    if (Unsent() > 0 && !held_) {
        if (waitingForNumber_)
            due = clock_.MonotonicNs() + kNumberRetryNs;
        else if (settings_.paceNs > 0 && started_)
            due = nextSend_;
        else
            return 0;
    }
    if (!deadlines_.empty())
        due = std::min(due, deadlines_.top().first);
    return due;
}

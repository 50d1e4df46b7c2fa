#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "IdIcmpReply.h"
#include "IpAddress.h"
#include "ProbeTransport.h"
#include "SequenceSpace.h"

// One probe to send: where, with which TTL (hop limit), what payload, how long an answer may
// take from the moment it actually goes out, and the caller's tag for it. An echo request by
// default; a UDP or TCP probe goes to `port` on its `flow` (ProbeTransport::SendFlow).
struct ProbeParams {
    IpAddress target; // its family picks the socket
    int32_t ttl = 128;
    std::string payload; // the first 32 bytes go into the request ('E' for the rest)
    int32_t timeoutMs = 5000;
    uint64_t tag = 0;
    // A number the caller keeps itself (a client's own counter); none: the space's next.
    std::optional<uint16_t> sequence;
    ProbeKind kind = ProbeKind::IcmpEcho;
    uint16_t port = 0;
    int flow = 0;
    int32_t size = 0; // UDP: the IP packet's bytes (0: small)
};

// What became of one probe; every submitted probe that went out gets exactly one.
struct ProbeResult {
    enum class Kind {
        Answer,     // the target's echo reply
        Report,     // a router's or host's report quoting the request (unreachable, time
                    // exceeded, packet too big, or another type: reply.ReplyKind rkError)
        Timeout,    // nothing about it within its timeout
        SendFailed, // the request could not be sent: `failure` holds why
    };
    uint64_t tag = 0;
    Kind kind = Kind::Timeout;
    uint16_t sequence = 0;
    // As the decoder fills it: sender (the reporter for a report), received TTL, bytes, ICMP
    // type, kind; the timeout answer for Timeout and SendFailed. RoundTripMs: whole ms.
    TReplyStatus reply;
    double ms = 0; // from the send to the answer's arrival
    std::exception_ptr failure;
    uint8_t code = 0; // a UDP or TCP probe's report: its ICMP code
    int32_t mtu = 0;  // a fragmentation-needed / packet-too-big report: the next hop's MTU
};

// Sends probes over one transport and settles each exactly once. It owns the pace between
// sends, the sequence numbers (from a SequenceSpace, never one outstanding anywhere in the
// process: a probe with no free number waits for one), the deadlines (counted from each
// probe's actual send) and the order results are handed on in. It never waits by itself:
// Pump() does what is due without waiting, and the driver's ProbeLoop waits on Descriptors()
// until NextDueNs().
class ProbeScheduler {
public:
    enum class Release {
        AsSettled,         // each result as soon as it is known
        InSubmissionOrder, // each result once it and every probe before it have settled
    };
    struct Settings {
        int64_t paceNs = 0; // between two sends, on an absolute time line
        Release release = Release::AsSettled;
        // A datagram of another ICMP type about a probe settles it as a Report (rkError);
        // false: it is passed over and the probe waits on.
        bool settleOnOtherTypes = true;
    };

    ProbeScheduler(ProbeTransport& transport, Settings settings,
                   SequenceSpace& space = SequenceSpace::Process(),
                   ProbeClock& clock = ProbeClock::System());
    // Gives back the numbers of probes still outstanding; their results are never handed on.
    ~ProbeScheduler();
    ProbeScheduler(const ProbeScheduler&) = delete;
    ProbeScheduler& operator=(const ProbeScheduler&) = delete;

    // Results, in the release order. An exception from it leaves the scheduler sound: the
    // results not handed on yet follow at the next Pump.
    std::function<void(const ProbeResult&)> OnResult;
    // Just before a probe's request goes out.
    std::function<void(const ProbeParams&)> OnSend;
    // At once when a request cannot be sent (its SendFailed result follows in release order).
    std::function<void(const ProbeParams&, std::exception_ptr)> OnSendFailed;
    // A datagram that settles nothing (too short, another program's, a late answer); may
    // raise, which ends the Pump (the datagram is taken).
    std::function<void(const uint8_t* datagram, int length)> OnStray;
    // A socket's receive failed (errno); may raise. The probes' timeouts still settle them.
    std::function<void(int error)> OnReceiveFailed;
    // Polled before each send: once true, nothing more goes out (through a slow helper each
    // send may take seconds, and a stopped driver must not sit through a whole round).
    std::function<bool()> StopSending;

    void Submit(ProbeParams params);
    // One step at the clock's present time: sends what is due, takes every datagram waiting,
    // expires what is past its deadline, hands on what may be released.
    void Pump();
    // Unsent probes are dropped without a result; returns how many.
    size_t CancelUnsent();
    // Every probe is dropped without a result and its number given back.
    void Abandon();

    // Submitted and not yet handed on. A UDP or TCP probe whose flow is busy (FlowBusy) waits
    // behind it while the probes after it, other flows' and other kinds', go on.
    size_t Pending() const { return undelivered_; }
    bool Idle() const { return undelivered_ == 0; }
    size_t Unsent() const;
    // When the next Pump has something to do without a datagram (a send or a deadline);
    // INT64_MAX for nothing.
    int64_t NextDueNs() const;
    std::vector<int> Descriptors() const { return transport_.Descriptors(); }
    ProbeClock& Clock() const { return clock_; }

private:
    struct Probe {
        ProbeParams params;
        uint64_t id = 0;
        bool sent = false;
        bool dropped = false; // cancelled before it went out: no result
        bool settled = false;
        bool delivered = false;
        uint16_t sequence = 0;
        int64_t sentMono = 0;
        int64_t sentWall = 0;
        int64_t deadline = 0;
        uint64_t pump = 0; // the Pump that sent it
        ProbeResult result;
    };

    Probe* At(uint64_t id);
    void SendDue(int64_t now);
    bool SendOne(Probe& p);
    void Drain();
    void Take(const uint8_t* d, int n, int64_t arrivedWall);
    void TakeFlow(const FlowReport& report);
    void Forget(const Probe& p); // gives back its number; a flow probe's transport is told
    void SkipSent();
    void Expire(int64_t now);
    void Settle(Probe& p, ProbeResult result);
    void Deliver();
    ProbeResult TimeoutResult(const Probe& p, ProbeResult::Kind kind) const;

    ProbeTransport& transport_;
    const Settings settings_;
    SequenceSpace& space_;
    ProbeClock& clock_;
    const uint16_t identifier_;

    std::deque<Probe> probes_; // submitted, not yet handed on; probes_[i] has id first_ + i
    uint64_t first_ = 0;
    uint64_t nextUnsent_ = 0; // id of the first probe not sent yet
    size_t unsent_ = 0;
    std::unordered_map<uint16_t, uint64_t> outstanding_; // sequence -> id
    using Deadline = std::pair<int64_t, uint64_t>;       // when, id
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>> deadlines_;
    std::deque<uint64_t> ready_; // settled, not handed on yet (Release::AsSettled)
    size_t undelivered_ = 0;
    int64_t nextSend_ = 0;
    bool started_ = false;
    bool waitingForNumber_ = false;
    bool held_ = false; // every unsent probe waits for its busy flow
    uint64_t pumps_ = 0;
};

/*
 * These tests drive ProbeScheduler through tables of cases, using a fake clock that moves only
 * when a step sets it and fake transports that the scheduler never blocks on. Each case first
 * submits its probes. Each step then sets the clock, queues crafted datagrams about earlier sends
 * into the first transport's inbox, and pumps every scheduler. Results are recorded with the clock
 * time at which they were handed on. A shared Wire record flags malformed requests and any
 * sequence number reused while outstanding, and each settled result returns its number to it. A
 * second table checks flow holding with a flow-aware transport, and a last test exercises
 * SequenceSpace directly.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <map>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "IdException.h"
#include "ProbeScheduler.h"
#include "SequenceSpace.h"

namespace {

// FakeTransport reports this value as its identifier, and Datagram writes it into replies and
// quoted requests, so they match the scheduler's own probes; OtherProgram writes kIdentifier + 1
// so that its reply does not match.
constexpr uint16_t kIdentifier = 0x4d2e;
// This is the number of nanoseconds per millisecond. Step times in ms are multiplied by it to set
// the clock, and clock readings are divided by it to record ms.
constexpr int64_t kMs = 1'000'000;

// Monotonic time is simply `now` as set by each step. Wall time is `now` plus a fixed offset, so
// the two always move together.
class FakeClock final : public ProbeClock {
public:
    int64_t MonotonicNs() override { return now; }
    int64_t WallNs() override { return now + 1'700'000'000'000'000'000; }
    int64_t now = 0;
};

// What arrives on the socket: about the n-th request sent (by its actual sequence number).
enum class Arrives { Echo, TimeExceeded, Unreachable, Redirect, OtherProgram, TooShort };

// `sent` indexes wire.sent in send order, not probe tags. The datagram built for an arrival
// carries the actual sequence number that send used.
struct Arrival {
    Arrives what;
    size_t sent;
};

// Every request of every scheduler goes through one record, which checks that no sequence
// number goes out while it is outstanding anywhere.
struct Wire {
    // Each entry records one request as it went out: its sequence number, its TTL and the fake
    // clock in ms.
    struct Sent {
        uint16_t sequence;
        int32_t ttl;
        int64_t atMs;
    };
    std::vector<Sent> sent;
    // A number is inserted when its request is sent and erased when OnResult settles it. Inserting
    // a number that is still present records a reuse fault.
    std::set<uint16_t> outstanding;
    std::vector<std::string> faults;
};

// This transport is shared by every scheduler in a case through one Wire and one clock. It never
// exposes descriptors, so the scheduler is advanced only by Pump.
class FakeTransport final : public ProbeTransport {
public:
    FakeTransport(Wire& wire, FakeClock& clock) : wire_(wire), clock_(clock) {}

    void Send(const IpAddress&, int32_t ttl, const uint8_t* bytes, size_t length) override {
        // The throw happens before anything is recorded. A failing case therefore expects no send
        // times at all, and every probe is settled as SendFailed.
        if (failSends)
            throw EIdSocketError(10065);
        // The expected 52 bytes match the echo reply Datagram builds: an 8-byte ICMP header plus
        // 44 payload bytes. Type 8 is an echo request.
        if (length != 52 || bytes[0] != 8)
            wire_.faults.push_back("not an echo request");
        // The sequence is read low byte first, the same order PutEcho writes it, so a reply built
        // from wire.sent carries back exactly this value.
        const uint16_t sequence = uint16_t(bytes[6] | bytes[7] << 8);
        if (!wire_.outstanding.insert(sequence).second)
            wire_.faults.push_back("sequence " + std::to_string(sequence) + " reused");
        wire_.sent.push_back({sequence, ttl, clock_.now / kMs});
    }
    // Each call hands over at most one queued datagram, truncated to `capacity`, and returns 0
    // once the inbox is empty. The arrival time is left at 0.
    int Receive(uint8_t* out, int capacity, int64_t& arrivedNs, int&) override {
        arrivedNs = 0;
        if (inbox.empty())
            return 0;
        const std::vector<uint8_t> d = inbox.front();
        inbox.erase(inbox.begin());
        const int n = std::min(int(d.size()), capacity);
        std::copy(d.begin(), d.begin() + n, out);
        return n;
    }
    std::vector<int> Descriptors() const override { return {}; }
    uint16_t Identifier() const override { return kIdentifier; }

    bool failSends = false;
    std::vector<std::vector<uint8_t>> inbox;

private:
    Wire& wire_;
    FakeClock& clock_;
};

// The function replaces `d` with a 20-byte IPv4 header (0x45 means version 4 with five 32-bit
// words), putting the source at offset 12 and a fixed destination at offset 16. Checksum and
// length stay zero.
void PutIpv4Header(std::vector<uint8_t>& d, const char* from) {
    d.assign(20, 0);
    d[0] = 0x45;
    d[8] = 57; // TTL
    d[9] = 1;  // ICMP
    inet_pton(AF_INET, from, &d[12]);
    inet_pton(AF_INET, "198.51.100.99", &d[16]);
}

// The function appends an 8-byte echo header with a zero code and checksum, writing the identifier
// and sequence low byte first.
void PutEcho(std::vector<uint8_t>& d, uint8_t type, uint16_t identifier, uint16_t sequence) {
    const uint8_t header[8] = {type,
                               0,
                               0,
                               0,
                               uint8_t(identifier),
                               uint8_t(identifier >> 8),
                               uint8_t(sequence),
                               uint8_t(sequence >> 8)};
    d.insert(d.end(), header, header + 8);
}

std::vector<uint8_t> Datagram(Arrives what, uint16_t sequence) {
    std::vector<uint8_t> d;
    // Error reports share one layout: an outer IPv4 header from the reporter, an ICMP header
    // holding only the type and code, then the quoted IPv4 header and echo request. The scheduler
    // can only tie a report to a probe through that quoted sequence number.
    const auto report = [&](uint8_t type, uint8_t code, const char* from) {
        PutIpv4Header(d, from);
        const uint8_t header[8] = {type, code};
        d.insert(d.end(), header, header + 8);
        std::vector<uint8_t> quoted;
        PutIpv4Header(quoted, "198.51.100.1");
        d.insert(d.end(), quoted.begin(), quoted.end());
        PutEcho(d, 8, kIdentifier, sequence);
    };
    switch (what) {
    case Arrives::Echo:
        PutIpv4Header(d, "198.51.100.99");
        PutEcho(d, 0, kIdentifier, sequence);
        // The padding makes the reply 20 + 8 + 44 = 72 bytes, so it carries a payload the size of
        // the request's.
        d.resize(d.size() + 44, 'E');
        break;
    case Arrives::OtherProgram:
        PutIpv4Header(d, "198.51.100.99");
        PutEcho(d, 0, kIdentifier + 1, sequence);
        break;
    case Arrives::TimeExceeded:
        report(11, 0, "203.0.113.5");
        break;
    case Arrives::Unreachable:
        report(3, 1, "203.0.113.6");
        break;
    case Arrives::Redirect:
        report(5, 1, "203.0.113.7");
        break;
    case Arrives::TooShort:
        PutIpv4Header(d, "198.51.100.99");
        // The result is 24 bytes: a full IP header but only 4 bytes of ICMP, fewer than an echo
        // header needs.
        d.resize(24);
        break;
    }
    return d;
}

// The fake clock is set to `atMs` before the step's arrivals are queued, and the pump follows.
struct Step {
    int64_t atMs;
    std::vector<Arrival> arrive = {};
};

struct Expected {
    uint64_t tag;
    ProbeResult::Kind kind;
    int64_t atMs; // when it was handed on
    std::optional<TReplyKind> reply = std::nullopt;
    const char* from = nullptr;
};

// `sentAtMs` lists send times in send order, and `strays` is the expected number of OnStray calls.
struct Case {
    const char* name;
    std::vector<int32_t> timeoutsMs; // one probe each, tagged by index
    std::vector<Step> steps;
    std::vector<Expected> results;
    std::vector<int64_t> sentAtMs;
    ProbeScheduler::Settings settings = {};
    uint32_t spaceSize = 65536;
    bool twoSchedulers = false; // odd tags go to a second scheduler on the same space
    bool failSends = false;
    size_t strays = 0;
};

using K = ProbeResult::Kind;

// Each case is a worked timeline. In TheDeadlineCountsFromTheSend, a send at 5 ms with a 100 ms
// timeout is still waiting at 104 and times out at 105. In SendsKeepTheirPace, a 10 ms pace sends
// at 0, 10 and 20 even though pumps also come at 5 and 19. In
// ASmallSpaceMakesProbesWaitForANumber, only two numbers exist, so the third probe sends at 50,
// when the answer to the second frees a number.
const Case kCases[] = {
    {"AnAnswerSettlesItsProbe",
     {1000},
     {{0}, {7, {{Arrives::Echo, 0}}}},
     {{0, K::Answer, 7, rkEcho, "198.51.100.99"}},
     {0}},
    {"AReportNamesItsReporter",
     {1000, 1000},
     {{0}, {3, {{Arrives::TimeExceeded, 1}, {Arrives::Unreachable, 0}}}},
     {{1, K::Report, 3, rkTTLExceeded, "203.0.113.5"},
      {0, K::Report, 3, rkUnreachable, "203.0.113.6"}},
     {0, 0}},
    {"AnotherTypeAboutAProbeIsAReportOfItsOwn",
     {1000},
     {{0}, {2, {{Arrives::Redirect, 0}}}},
     {{0, K::Report, 2, rkError, "203.0.113.7"}},
     {0}},
    {"AnotherTypeCanBePassedOver",
     {100},
     {{0}, {2, {{Arrives::Redirect, 0}}}, {100}},
     {{0, K::Timeout, 100, rkTimeOut, "0.0.0.0"}},
     {0},
     {0, ProbeScheduler::Release::AsSettled, false},
     65536,
     false,
     false,
     1},
    {"TheDeadlineCountsFromTheSend",
     {100},
     {{5}, {104}, {105}},
     {{0, K::Timeout, 105, rkTimeOut, "0.0.0.0"}},
     {5}},
    {"ATimeoutOfZeroStillHasOneLook",
     {0},
     {{0}, {0, {{Arrives::Echo, 0}}}},
     {{0, K::Answer, 0, rkEcho}},
     {0}},
    {"ALateAnswerAndOtherProgramsAreIgnored",
     {100},
     {{0},
      {50, {{Arrives::OtherProgram, 0}, {Arrives::TooShort, 0}}},
      {100},
      {150, {{Arrives::Echo, 0}}}},
     {{0, K::Timeout, 100}},
     {0},
     {},
     65536,
     false,
     false,
     3},
    {"SendsKeepTheirPace",
     {1000, 1000, 1000},
     {{0}, {5}, {10}, {19}, {20}, {1020}},
     {{0, K::Timeout, 1020}, {1, K::Timeout, 1020}, {2, K::Timeout, 1020}},
     {0, 10, 20},
     {10 * kMs}},
    {"AHeldUpRunStartsItsTimeLineAgain",
     {1000, 1000, 1000},
     {{0}, {35}, {36}, {45}, {1045}},
     {{0, K::Timeout, 1045}, {1, K::Timeout, 1045}, {2, K::Timeout, 1045}},
     {0, 35, 45},
     {10 * kMs}},
    {"InSubmissionOrderWaitsForTheFirst",
     {100, 100, 100},
     {{0}, {5, {{Arrives::Echo, 2}, {Arrives::Echo, 1}}}, {100}},
     {{0, K::Timeout, 100}, {1, K::Answer, 100}, {2, K::Answer, 100}},
     {0, 0, 0},
     {0, ProbeScheduler::Release::InSubmissionOrder}},
    {"AsSettledHandsOnAtOnce",
     {100, 100, 100},
     {{0}, {5, {{Arrives::Echo, 2}, {Arrives::Echo, 1}}}, {100}},
     {{2, K::Answer, 5}, {1, K::Answer, 5}, {0, K::Timeout, 100}},
     {0, 0, 0}},
    {"ASmallSpaceMakesProbesWaitForANumber",
     {100, 100, 100, 100, 100},
     {{0}, {50, {{Arrives::Echo, 1}}}, {100}, {150}, {200}, {249}, {250}},
     {{1, K::Answer, 50},
      {0, K::Timeout, 100},
      {2, K::Timeout, 150},
      {3, K::Timeout, 200},
      {4, K::Timeout, 250}},
     {0, 0, 50, 100, 150},
     {},
     2},
    {"TwoSchedulersNeverShareANumber",
     {100, 100, 100, 100},
     {{0}, {100}, {200}},
     {{0, K::Timeout, 100}, {2, K::Timeout, 100}, {1, K::Timeout, 100}, {3, K::Timeout, 200}},
     {0, 0, 0, 100},
     {},
     3,
     true},
    {"AFailedSendSettlesAtOnce",
     {100, 100},
     {{0}},
     {{0, K::SendFailed, 0, rkTimeOut}, {1, K::SendFailed, 0, rkTimeOut}},
     {},
     {},
     65536,
     false,
     true},
};

class ProbeSchedulerRules : public testing::TestWithParam<Case> {};

TEST_P(ProbeSchedulerRules, SettleEveryProbeOnce) {
    const Case& c = GetParam();
    FakeClock clock;
    Wire wire;
    // The space starts counting at 60000 (the SequenceSpace test shows the second argument is the
    // first number taken), so a small space wraps quickly.
    SequenceSpace space(c.spaceSize, 60000);
    FakeTransport transports[2] = {{wire, clock}, {wire, clock}};
    // std::optional lets each scheduler be built only after its transport's failSends flag is set,
    // and only as many as the case uses.
    std::optional<ProbeScheduler> schedulers[2];
    const size_t count = c.twoSchedulers ? 2 : 1;
    struct Got {
        ProbeResult result;
        int64_t atMs;
    };
    std::vector<Got> got;
    size_t strays = 0;
    for (size_t i = 0; i < count; ++i) {
        transports[i].failSends = c.failSends;
        schedulers[i].emplace(transports[i], c.settings, space, clock);
        schedulers[i]->OnResult = [&](const ProbeResult& r) {
            got.push_back({r, clock.now / kMs});
            // Erasing the settled number lets a later send reuse it without a reuse fault. A
            // number that is never settled stays in the set.
            wire.outstanding.erase(r.sequence);
        };
        schedulers[i]->OnStray = [&](const uint8_t*, int) { ++strays; };
    }
    for (size_t i = 0; i < c.timeoutsMs.size(); ++i) {
        ProbeParams probe;
        probe.target = IpAddress::FromV4(htonl(0xC6336463)); // 198.51.100.99
        // Giving each probe its own TTL, i + 1, makes the probes' requests differ on the wire.
        probe.ttl = int32_t(i + 1);
        probe.timeoutMs = c.timeoutsMs[i];
        probe.tag = i;
        schedulers[count == 2 ? i % 2 : 0]->Submit(probe);
    }
    for (const Step& step : c.steps) {
        clock.now = step.atMs * kMs;
        for (const Arrival& a : step.arrive)
            transports[0].inbox.push_back(Datagram(a.what, wire.sent.at(a.sent).sequence));
        // Each step pumps every scheduler once, in order. Anything settled during that pump is
        // stamped with this step's time.
        for (size_t i = 0; i < count; ++i)
            schedulers[i]->Pump();
    }

    EXPECT_EQ(wire.faults, std::vector<std::string>{});
    std::vector<int64_t> sentAt;
    for (const Wire::Sent& s : wire.sent)
        sentAt.push_back(s.atMs);
    EXPECT_EQ(sentAt, c.sentAtMs);
    ASSERT_EQ(got.size(), c.results.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = c.results[i];
        const ProbeResult& r = got[i].result;
        EXPECT_EQ(r.tag, e.tag);
        EXPECT_EQ(r.kind, e.kind);
        EXPECT_EQ(got[i].atMs, e.atMs);
        EXPECT_EQ(r.reply.SequenceNumber, r.sequence);
        if (e.reply) {
            EXPECT_EQ(r.reply.ReplyKind, *e.reply);
        }
        if (e.from) {
            EXPECT_EQ(r.reply.FromAddress, e.from);
        }
        // Answers handed on as they come are timed up to that moment.
        if ((r.kind == K::Answer || r.kind == K::Report) &&
            c.settings.release == ProbeScheduler::Release::AsSettled) {
            // For example, AnAnswerSettlesItsProbe sends at 0 and hands on at 7, so RoundTripMs
            // must be 7. Under InSubmissionOrder the hand-on can be delayed, which is why this
            // check is skipped there.
            EXPECT_EQ(r.reply.RoundTripMs, uint32_t(e.atMs - wire.sent[e.tag].atMs));
        }
        // A failure object is present exactly for SendFailed results.
        EXPECT_EQ(r.failure != nullptr, r.kind == K::SendFailed);
    }
    EXPECT_EQ(strays, c.strays);
    for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(schedulers[i]->Idle());
    EXPECT_EQ(space.Outstanding(), 0u) << "every number is given back";
}

// CTest lists a case by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The case name becomes the test's name, so each row runs and reports on its own.
INSTANTIATE_TEST_SUITE_P(Cases, ProbeSchedulerRules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A TCP-like transport: a flow takes one probe at a time, freed when the scheduler settles it.
class FakeFlowTransport final : public ProbeTransport {
public:
    // This transport records every send with the clock in ms. Echo requests go through Send with
    // flow -1, and the other kinds go through SendFlow.
    explicit FakeFlowTransport(FakeClock& clock) : clock_(clock) {}

    void Send(const IpAddress&, int32_t, const uint8_t*, size_t) override {
        sent.push_back({-1, ProbeKind::IcmpEcho, 0, clock_.now / kMs});
    }
    int Receive(uint8_t*, int, int64_t&, int&) override { return 0; }
    std::vector<int> Descriptors() const override { return {}; }
    uint16_t Identifier() const override { return kIdentifier; }

    void SendFlow(const FlowProbe& probe) override {
        // A send on a flow that is still busy is recorded as a fault rather than thrown, so the
        // whole case still runs.
        if (FlowBusy(probe.kind, probe.flow))
            faults.push_back("a second probe on busy flow " + std::to_string(probe.flow));
        // Only TCP flows become busy. UDP and echo probes never hold a flow, and that is what lets
        // them pass a held TCP probe.
        if (probe.kind == ProbeKind::Tcp)
            busy[probe.flow] = probe.sequence;
        sent.push_back({probe.flow, probe.kind, probe.sequence, clock_.now / kMs});
    }
    int ReceiveFlow(FlowReport& out, int&) override {
        if (inbox.empty())
            return 0;
        out = inbox.front();
        inbox.erase(inbox.begin());
        return 1;
    }
    bool FlowBusy(ProbeKind kind, int flow) const override {
        return kind == ProbeKind::Tcp && busy.contains(flow);
    }
    void FlowSettled(uint16_t sequence) override {
        // Settling a sequence frees whichever flow was waiting on it. A sequence that holds no
        // flow changes nothing.
        std::erase_if(busy, [&](const auto& b) { return b.second == sequence; });
    }

    struct Sent {
        int flow; // -1: an echo request
        ProbeKind kind;
        uint16_t sequence;
        int64_t atMs;
    };
    std::vector<Sent> sent;
    std::vector<FlowReport> inbox;
    std::map<int, uint16_t> busy;
    std::vector<std::string> faults;

private:
    FakeClock& clock_;
};

struct FlowProbeCase {
    ProbeKind kind;
    int flow;
};

// Each step pairs a time in ms with indexes into transport.sent to answer. `sent` lists the
// expected tag and send time for each request.
struct FlowCase {
    const char* name;
    std::vector<FlowProbeCase> probes; // tagged by index, timeout 100 ms each
    std::vector<std::pair<int64_t, std::vector<size_t>>> steps; // when; answers to n-th sent
    std::vector<std::pair<uint64_t, int64_t>> sent;             // tag, when
    bool cancelAtEnd = false;
    size_t results = 0; // handed on
};

// In ATcpFlowHoldsItsNextProbeUntilTheAnswer, tag 0 goes out at 0 and tag 1 is held on flow 0. The
// answer at 20 frees the flow, so tag 1 goes out at 20 and times out at 120, giving two results.
const FlowCase kFlowCases[] = {
    {"ATcpFlowHoldsItsNextProbeUntilTheAnswer",
     {{ProbeKind::Tcp, 0}, {ProbeKind::Tcp, 0}},
     {{0, {}}, {10, {}}, {20, {0}}, {120, {}}},
     {{0, 0}, {1, 20}},
     false,
     2},
    {"ATimeoutFreesTheFlow",
     {{ProbeKind::Tcp, 0}, {ProbeKind::Tcp, 0}},
     {{0, {}}, {100, {}}, {200, {}}},
     {{0, 0}, {1, 100}},
     false,
     2},
    {"OtherFlowsAndKindsGoPastAHeldProbe",
     {{ProbeKind::Tcp, 0},
      {ProbeKind::Tcp, 0},
      {ProbeKind::Tcp, 1},
      {ProbeKind::IcmpEcho, 0},
      {ProbeKind::Udp, 0},
      {ProbeKind::Udp, 0}},
     {{0, {}}, {30, {1}}, {40, {0}}, {100, {}}, {140, {}}},
     {{0, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {1, 40}},
     false,
     6},
    {"AHeldProbeIsCancelledWithoutAResult",
     {{ProbeKind::Tcp, 0}, {ProbeKind::Tcp, 0}, {ProbeKind::Tcp, 1}},
     {{0, {}}, {50, {}}},
     {{0, 0}, {2, 0}},
     true,
     2},
};

class ProbeSchedulerFlows : public testing::TestWithParam<FlowCase> {};

TEST_P(ProbeSchedulerFlows, HoldBusyFlowsOnly) {
    const FlowCase& c = GetParam();
    FakeClock clock;
    // Numbers start at 100 with the full 16-bit space, so the space never limits these cases.
    SequenceSpace space(65536, 100);
    FakeFlowTransport transport(clock);
    ProbeScheduler scheduler(transport, {}, space, clock);
    std::vector<uint64_t> got;
    scheduler.OnResult = [&](const ProbeResult& r) { got.push_back(r.tag); };
    for (size_t i = 0; i < c.probes.size(); ++i) {
        ProbeParams probe;
        probe.target = IpAddress::FromV4(htonl(0xC6336463));
        probe.kind = c.probes[i].kind;
        probe.flow = c.probes[i].flow;
        probe.timeoutMs = 100;
        probe.tag = i;
        scheduler.Submit(probe);
    }
    std::map<uint16_t, uint64_t> tagOf; // sequence -> tag, in the order sent
    for (const auto& [atMs, answers] : c.steps) {
        clock.now = atMs * kMs;
        for (const size_t n : answers) {
            FlowReport answer;
            // An answer is built from the n-th send's real sequence number, which is how the
            // scheduler ties it to its probe and frees the flow.
            answer.sequence = transport.sent.at(n).sequence;
            answer.answer = true;
            answer.from = IpAddress::FromV4(htonl(0xC6336463));
            transport.inbox.push_back(answer);
        }
        scheduler.Pump();
        // Whatever is held waits on an answer or a deadline, never on a busy loop.
        if (scheduler.Unsent() > 0) {
            // While a probe is held, the next due time must lie after now; otherwise a caller
            // waiting until NextDueNs would wake at once and spin.
            EXPECT_GT(scheduler.NextDueNs(), clock.now) << "at " << atMs << " ms";
        }
    }
    // CancelUnsent must drop exactly the one held probe. The later pump, 1000 ms on, lets every
    // sent probe time out, so nothing is left outstanding.
    if (c.cancelAtEnd) {
        EXPECT_EQ(scheduler.CancelUnsent(), 1u);
        clock.now += 1000 * kMs;
        scheduler.Pump();
    }
    EXPECT_EQ(transport.faults, std::vector<std::string>{});
    std::vector<std::pair<uint64_t, int64_t>> sent;
    // Tags are rebuilt from the send order. Each record takes the first not-yet-assigned probe of
    // the same kind, and of the same flow unless it is an echo, whose recorded flow is -1.
    for (const auto& s : transport.sent) {
        // Tags follow from the order of submission within each kind and flow.
        for (size_t i = 0; i < c.probes.size(); ++i) {
            const bool same = c.probes[i].kind == s.kind &&
                              (s.kind == ProbeKind::IcmpEcho || c.probes[i].flow == s.flow);
            if (same && std::none_of(sent.begin(), sent.end(),
                                     [&](const auto& x) { return x.first == i; })) {
                sent.push_back({i, s.atMs});
                break;
            }
        }
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(got.size(), c.results);
    EXPECT_TRUE(scheduler.Idle());
    EXPECT_EQ(space.Outstanding(), 0u);
    EXPECT_TRUE(transport.busy.empty()) << "every flow is freed";
}

void PrintTo(const FlowCase& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProbeSchedulerFlows, testing::ValuesIn(kFlowCases),
                         [](const testing::TestParamInfo<FlowCase>& info) {
                             return std::string(info.param.name);
                         });

// The space holds four numbers starting at 65534, wrapping through 65535 to 0 and 1. Claiming 0
// blocks it without moving the counter, so the takes go 65534, 65535, then 1, then none are left.
// 2 lies outside the space. A released number is seen by Peek without being taken.
TEST(SequenceSpace, CountsUpAndSkipsWhatIsOutstanding) {
    SequenceSpace space(4, 65534);
    EXPECT_EQ(space.Take(), 65534);
    EXPECT_TRUE(space.Claim(0)); // held by a client's own counter; the count stays
    EXPECT_EQ(space.Take(), 65535);
    EXPECT_EQ(space.Take(), 1); // 0 is held
    EXPECT_EQ(space.Take(), std::nullopt);
    EXPECT_FALSE(space.Claim(1));
    EXPECT_FALSE(space.Claim(2)) << "outside the space";
    space.Release(65534);
    EXPECT_EQ(space.Peek(), 65534);
    EXPECT_EQ(space.Take(), 65534);
    EXPECT_EQ(space.Outstanding(), 4u);
}

} // namespace

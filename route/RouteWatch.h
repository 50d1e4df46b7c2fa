#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "AsnResolver.h"
#include "IpAddress.h"
#include "ProbeOutcome.h"
#include "ProbeTransport.h"

class ProbeTransport;
class SequenceSpace;

inline constexpr int kMinWatchIntervalMs = 100;
inline constexpr int kDefaultWatchIntervalMs = 1000;
inline constexpr int kDefaultWatchMaxHops = 30;
inline constexpr int kWatchHopLimit = 255; // the TTL field holds no more
inline constexpr int kDefaultProbeTimeoutMs = 3000;

// What a watch does: the target's address (read by the front end), how often a round goes out, how
// far the probes go, how long one may take to be answered, and how many rounds (0: until stopped).
// The probes are ICMP echo requests, or UDP / TCP to `port` (0: the kind's default) from
// `flows` fixed source ports, round r on flow (r - 1) mod flows.
struct RouteWatchOptions {
    IpAddress target;
    int intervalMs = kDefaultWatchIntervalMs;
    int maxHops = kDefaultWatchMaxHops;
    int probeTimeoutMs = kDefaultProbeTimeoutMs;
    uint64_t rounds = 0;
    bool resolveNames = true;
    bool asnLookups = false; // each hop's network, looked up off the probing thread
    AsnLookupSettings asn;
    ProbeKind kind = ProbeKind::IcmpEcho;
    uint16_t port = 0;
    int flows = 1;
};

// Where a watch's results go, called on the watch's own thread.
class RouteWatchSink {
public:
    virtual ~RouteWatchSink() = default;
    // Round `round` (counting from 1) went out with probes to hops 1..hops.
    virtual void RoundSent(uint64_t round, int hops) = 0;
    virtual void ProbeSettled(const ProbeOutcome& outcome) = 0;
    // Every probe of the round has settled; rounds settle in order.
    virtual void RoundSettled(uint64_t /*round*/) {}
    virtual void NameResolved(const std::string& /*address*/, const std::string& /*name*/) {}
    // Once per address seen, when the AS lookups are on; `info` is empty when none was found.
    virtual void AsnResolved(const std::string& /*address*/, const AsnInfo& /*info*/) {}
    // A probe could not be sent; it counts as lost.
    virtual void SendFailed(const std::string& /*message*/) {}
};

// What another thread may change while a watch runs. Every change wakes the watch at once.
class RouteWatchControl {
public:
    RouteWatchControl();
    ~RouteWatchControl();
    RouteWatchControl(const RouteWatchControl&) = delete;
    RouteWatchControl& operator=(const RouteWatchControl&) = delete;

    void Stop();
    // Paused, no rounds go out; answers to probes already out still settle.
    void SetPaused(bool paused);
    void SetIntervalMs(int ms); // raised to kMinWatchIntervalMs
    void SetMaxHops(int hops);  // 1..kWatchHopLimit

    bool StopRequested() const;
    bool Paused() const { return paused_; }
    int IntervalMs() const { return intervalMs_; }
    int MaxHops() const { return maxHops_; }
    int Descriptor() const { return wake_; }
    void TakeWake() const;

    // Read between steps as well (the console's Ctrl-C), and a descriptor that turns
    // readable (and stays so) when it turns true, so that the watch wakes for it (-1: none).
    std::function<bool()> ExternalStop;
    int ExternalStopDescriptor = -1;

private:
    void Wake();

    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> intervalMs_{kDefaultWatchIntervalMs};
    std::atomic<int> maxHops_{kDefaultWatchMaxHops};
    int wake_ = -1;
};

struct RouteWatchSummary {
    uint64_t roundsSent = 0;
    bool targetAnswered = false;
    uint64_t wakeups = 0; // the waits that ended: what the watch cost while nothing was due
};

// Probes every hop up to the target once per interval, all of a round's probes sent before
// any answer is collected, until the rounds are done (and have settled), or a stop. The
// control's interval and maximum hops are taken from `options` at the start. Raises when no
// raw socket can be had (ICMP echo); a probe that cannot be sent otherwise counts as lost.
// UDP and TCP go over ordinary sockets (FlowSocketTransport); a TCP flow has one connect out
// at a time, so a round's TCP probes go out one after the other.
RouteWatchSummary RunRouteWatch(const RouteWatchOptions& options, RouteWatchControl& control,
                                RouteWatchSink& sink);
// The same over a given transport and sequence space (a scripted path, a small space).
RouteWatchSummary RunRouteWatch(const RouteWatchOptions& options, RouteWatchControl& control,
                                RouteWatchSink& sink, ProbeTransport& transport,
                                SequenceSpace& space);

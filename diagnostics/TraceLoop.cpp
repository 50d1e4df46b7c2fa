#include "TraceLoop.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "CommandResult.h"
#include "EchoClient.h"
#include "FlowSocketTransport.h"
#include "HopNetworks.h"
#include "ProbeLoop.h"
#include "ProbeScheduler.h"
#include "TraceRoute.h"

namespace {

constexpr int32_t kRouterEchoTtl = 128;
// How often one hop is probed again smaller before its line is written anyway.
constexpr int kMostSizeSteps = 8;

std::string HopStart(int32_t hop) {
    return "  " + std::to_string(hop) + "\t";
}

std::string EchoTime(uint32_t roundTripMs) {
    return roundTripMs == 0 ? std::string("<1 ms") : std::to_string(roundTripMs) + " ms";
}

std::string PortList(const std::vector<int>& ports) {
    std::string text;
    for (const int port : ports)
        text += (text.empty() ? "" : ",") + std::to_string(port);
    return text;
}

// One address a hop's probes heard from (or none), and how its line shows it.
struct Sighting {
    enum class Shown {
        Reply,       // "<time>\tADDRESS\tNAME"
        Unreachable, // "   *\tADDRESS\treports destination net unreachable."
        ReportOnly,  // an ICMP router that reported the hop but not answered its own echo:
                     // "<report time> ms\tADDRESS"
        Silent,      // "   *\tRequest timed out."
    };
    Shown shown = Shown::Silent;
    std::string address;
    uint32_t timeMs = 0;
    std::optional<std::string> name; // when it was looked up
    std::vector<int> ports;          // the flows that saw it, with several flows
};

// What one hop's probing found.
struct Hop {
    std::vector<Sighting> seen;
    CommandResult result; // the hop's result, without its number and network
    bool answered = false;
    bool unreachable = false;
    bool stopped = false; // Esc before the hop's probes all went out: no line
    bool end = false;     // the trace ends without the hop's line (a report from the target)
    std::string mtuNote;
    bool dispatchAfter = false; // the window's events are dispatched after its line
};

// How a probe kind probes one hop.
class HopProber {
public:
    virtual ~HopProber() = default;
    virtual Hop Probe(int32_t hop) = 0;
    virtual int32_t HopLimit() const = 0;
};

// ICMP echo through the trace's own echo client.
class EchoHopProber final : public HopProber {
public:
    EchoHopProber(const IpAddress& target, const TraceOptions& options, ProbeLoop& loop,
                  HopNetworks& networks)
        : target_(target.Text()), networks_(networks), echo_(options.receiveTimeout, target_) {
        echo_.Client().WaitIn(loop);
        echo_.Client().SetDestination(target);
    }

    int32_t HopLimit() const override { return kTraceHopLimit; }

    Hop Probe(int32_t hop) override {
        TIdIcmpClient& client = echo_.Client();
        client.SetTTL(hop);
        client.Host = target_;
        Hop found;
        for (;;) {
            echo_.Ping();
            const TReplyStatus& reply = client.LastReply();
            Sighting s;
            switch (reply.ReplyKind) {
            case rkTTLExceeded:
                client.SetTTL(kRouterEchoTtl);
                client.Host = reply.FromAddress;
                routerTime_ = int32_t(reply.RoundTripMs);
                networks_.Ask(reply.FromAddress);
                if (SameHostAddress(reply.FromAddress, target_)) {
                    found.end = true;
                    return found;
                }
                continue;
            case rkEcho:
                s.shown = Sighting::Shown::Reply;
                s.address = reply.FromAddress;
                s.timeMs = reply.RoundTripMs;
                s.name = ReverseLookup(reply.FromAddress);
                found.result.state = "reply";
                found.result.address = s.address;
                found.result.timeMs = s.timeMs;
                found.result.name = s.name;
                found.answered = SameHostAddress(reply.FromAddress, target_);
                found.dispatchAfter = true;
                break;
            case rkTimeOut:
                // A router that reported the hop but not answered its own echo shows the time
                // of its report; a hop without any answer shows none.
                if (client.Host != lastTimedOutHost_) {
                    s.shown = Sighting::Shown::ReportOnly;
                    s.address = client.Host;
                    s.timeMs = uint32_t(routerTime_);
                    found.result.address = s.address;
                    found.result.timeMs = s.timeMs;
                }
                found.result.state = "timeout";
                lastTimedOutHost_ = client.Host;
                break;
            case rkUnreachable:
                s.shown = Sighting::Shown::Unreachable;
                s.address = reply.FromAddress;
                found.result.state = "unreachable";
                found.result.address = s.address;
                found.unreachable = true;
                break;
            case rkError: // never handed out: an undecodable datagram raises instead
                if (SameHostAddress(reply.FromAddress, target_)) {
                    found.end = true;
                    return found;
                }
                continue;
            }
            found.seen.push_back(std::move(s));
            return found;
        }
    }

private:
    std::string target_;
    HopNetworks& networks_;
    // The trace's own client: freed on every way out, an exception from it included (its
    // socket may still be open then).
    CommandEchoClient echo_;
    int32_t routerTime_ = 0;
    std::string lastTimedOutHost_;
};

bool Unreachable(const ProbeResult& r) {
    return r.kind == ProbeResult::Kind::Report && r.reply.ReplyKind == rkUnreachable && r.mtu == 0;
}

ProbeScheduler::Settings FlowSettings() {
    ProbeScheduler::Settings settings;
    settings.release = ProbeScheduler::Release::InSubmissionOrder;
    return settings;
}

// UDP or TCP over ordinary sockets (no right needed): one probe per flow at each hop.
class FlowHopProber final : public HopProber {
public:
    FlowHopProber(const IpAddress& target, const TraceOptions& options, ProbeLoop& loop,
                  CommandHost& host, HopNetworks& networks)
        : target_(target), targetText_(target.Text()), options_(options), loop_(loop), host_(host),
          networks_(networks), scheduler_(transport_, FlowSettings()) {
        loop_.Drive(scheduler_);
        // A SYN is as small as it is: only UDP measures the path MTU.
        if (options.kind == ProbeKind::Udp)
            size_ = FlowSocketTransport::PathMtu(target, ProbePortOf(options.kind, options.port));
    }
    ~FlowHopProber() override { loop_.Release(scheduler_); }

    int32_t HopLimit() const override { return options_.maxHops; }

    Hop Probe(int32_t hop) override {
        Hop found;
        bool sizeChanged = false;
        std::vector<ProbeResult> results;
        for (int step = 0;; ++step) {
            bool complete = false;
            results = ProbeOnce(hop, complete);
            if (!complete) {
                found.stopped = true; // stopped before this hop's probes all went out
                return found;
            }
            int32_t smaller = 0;
            for (const ProbeResult& r : results) {
                int32_t mtu = r.kind == ProbeResult::Kind::Report ? r.mtu : 0;
                if (r.kind == ProbeResult::Kind::SendFailed) {
                    // Too big is measured; any other failure ends the trace as the echo
                    // client's does.
                    try {
                        std::rethrow_exception(r.failure);
                    } catch (const FlowTooBig& e) {
                        mtu = e.Mtu();
                    }
                }
                if (mtu > 0 && mtu < size_ && (smaller == 0 || mtu < smaller))
                    smaller = mtu;
            }
            if (smaller == 0 || step >= kMostSizeSteps || host_.AbortRequested())
                break;
            size_ = smaller;
            sizeChanged = true;
        }

        // Which flows saw which address, in the order the flows are numbered.
        const ProbeResult* first = nullptr;
        for (int flow = 0; flow < options_.flows; ++flow) {
            const ProbeResult& r = results[size_t(flow)];
            const bool heard =
                r.kind == ProbeResult::Kind::Answer || r.kind == ProbeResult::Kind::Report;
            const std::string address = heard ? r.reply.FromAddress : "";
            networks_.Ask(address);
            auto it = std::find_if(found.seen.begin(), found.seen.end(),
                                   [&](const Sighting& s) { return s.address == address; });
            if (it == found.seen.end()) {
                it = found.seen.insert(found.seen.end(), Sighting{});
                it->address = address;
                if (!heard) {
                    it->shown = Sighting::Shown::Silent;
                } else if (Unreachable(r) && !SameHostAddress(address, targetText_)) {
                    it->shown = Sighting::Shown::Unreachable;
                } else {
                    it->shown = Sighting::Shown::Reply;
                    it->timeMs = r.reply.RoundTripMs;
                }
            }
            it->ports.push_back(transport_.SourcePort(options_.kind, flow));
            if (heard && first == nullptr)
                first = &r;
            found.answered = found.answered || r.kind == ProbeResult::Kind::Answer ||
                             (heard && SameHostAddress(address, targetText_));
            found.unreachable = found.unreachable || Unreachable(r);
        }
        for (Sighting& s : found.seen) {
            if (!s.address.empty())
                s.name = ReverseLookup(s.address);
            if (options_.flows == 1)
                s.ports.clear();
        }
        CommandResult& result = found.result;
        result.probe = ProbeKindName(options_.kind);
        result.flow = transport_.SourcePort(options_.kind, 0);
        if (size_ > 0)
            result.mtu = size_;
        if (options_.flows > 1)
            for (const Sighting& s : found.seen)
                result.flowAddresses.emplace_back(s.address, s.ports);
        if (first != nullptr) {
            result.address = first->reply.FromAddress;
            result.timeMs = first->reply.RoundTripMs;
            for (const Sighting& s : found.seen)
                if (s.address == result.address)
                    result.name = s.name;
            result.state = found.unreachable && !found.answered ? "unreachable" : "reply";
        } else {
            result.state = "timeout";
        }
        found.mtuNote = sizeChanged ? "\tpmtu " + std::to_string(size_) : "";
        found.dispatchAfter = true;
        return found;
    }

private:
    // Sends one probe per flow at `ttl` and waits for them all; results by flow.
    std::vector<ProbeResult> ProbeOnce(int32_t ttl, bool& complete) {
        std::vector<ProbeResult> results(size_t(options_.flows));
        int got = 0;
        scheduler_.OnResult = [&](const ProbeResult& r) {
            results[size_t(r.tag)] = r;
            ++got;
        };
        for (int flow = 0; flow < options_.flows; ++flow) {
            ProbeParams probe;
            probe.target = target_;
            probe.ttl = ttl;
            probe.kind = options_.kind;
            probe.port = ProbePortOf(options_.kind, options_.port);
            probe.flow = flow;
            probe.size = size_;
            probe.timeoutMs = options_.receiveTimeout;
            probe.tag = uint64_t(flow);
            scheduler_.Submit(probe);
        }
        loop_.RunUntilSettled([&] { return host_.AbortRequested(); });
        scheduler_.OnResult = {};
        complete = got == options_.flows; // Esc drops what had not gone out
        return results;
    }

    const IpAddress target_;
    const std::string targetText_;
    const TraceOptions& options_;
    ProbeLoop& loop_;
    CommandHost& host_;
    HopNetworks& networks_;
    FlowSocketTransport transport_;
    ProbeScheduler scheduler_;
    int32_t size_ = 0;
};

std::string Line(int32_t hop, const Sighting& s, const std::string& network,
                 const std::string& mtuNote) {
    const std::string flows = s.ports.empty() ? "" : "\tflows " + PortList(s.ports);
    switch (s.shown) {
    case Sighting::Shown::Reply:
        return HopStart(hop) + EchoTime(s.timeMs) + "\t" + s.address + network + "\t" +
               s.name.value_or("") + mtuNote + flows;
    case Sighting::Shown::Unreachable:
        return HopStart(hop) + "   *\t" + s.address + network +
               "\treports destination net unreachable." + flows;
    case Sighting::Shown::ReportOnly:
        return HopStart(hop) + std::to_string(s.timeMs) + " ms\t" + s.address + network;
    case Sighting::Shown::Silent:
        break;
    }
    return HopStart(hop) + "   *\tRequest timed out." + flows;
}

} // namespace

bool TraceLoop(CommandHost& host, const IpAddress& target, const TraceOptions& options) {
    ProbeLoop loop;
    HopNetworks networks(options, loop);
    std::unique_ptr<HopProber> prober;
    if (options.kind == ProbeKind::IcmpEcho) {
        prober = std::make_unique<EchoHopProber>(target, options, loop, networks);
    } else {
        prober = std::make_unique<FlowHopProber>(target, options, loop, host, networks);
    }
    const int32_t limit = prober->HopLimit();
    bool answered = false;
    for (int32_t hop = 1; hop <= limit; ++hop) {
        Hop found = prober->Probe(hop);
        if (found.stopped || found.end)
            return answered;
        CommandResult& result = found.result;
        result.kind = CommandResult::Kind::Hop;
        result.hop = hop;
        for (const Sighting& s : found.seen) {
            // The hop's result carries the network of its own address; each line shows its own.
            CommandResult scratch;
            const std::string network =
                networks.Fill(s.address, s.address == result.address ? result : scratch, host);
            host.AppendLine(Line(hop, s, network, found.mtuNote));
        }
        host.ReportResult(result);
        answered = answered || found.answered;
        if (found.answered || found.unreachable || host.AbortRequested())
            return answered;
        // The field holds no TTL above the limit: never ask the socket for one.
        if (hop >= limit)
            break;
        if (found.dispatchAfter)
            host.ProcessMessages();
    }
    host.AppendLine("Hop limit of " + std::to_string(limit) + " reached.");
    return answered;
}

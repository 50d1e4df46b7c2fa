#include "TraceRoute.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "CommandOptions.h"
#include "EchoClient.h"
#include "FlowTrace.h"
#include "ReadableWait.h"
#include "Target.h"

namespace {

constexpr char kEscEnd[] = "(Esc key pressed...trace incomplete.)";
constexpr char kHopLimitLine[] = "Hop limit of 255 reached.";
constexpr int32_t kRouterEchoTtl = 128;

std::string HopStart(int32_t hop) {
    return "  " + std::to_string(hop) + "\t";
}

std::string EchoTime(uint32_t roundTripMs) {
    return roundTripMs == 0 ? std::string("<1 ms") : std::to_string(roundTripMs) + " ms";
}

CommandResult HopResult(int32_t hop, const std::string& address, const char* state) {
    CommandResult r;
    r.kind = CommandResult::Kind::Hop;
    r.hop = hop;
    r.address = address;
    r.state = state;
    return r;
}

// How long a hop's line waits for its network at most: the lookups' own bound (two
// questions of two tries) with room to spare. A silent server costs this once per trace: the
// resolver then answers every later address at once.
constexpr auto kAsnWait = std::chrono::milliseconds(3000);

// Each hop's network, asked as soon as the hop's address is known, so that the lookup runs
// while the router's own echo is out.
class HopNetworks {
public:
    explicit HopNetworks(const TraceOptions& options) {
        if (options.asnLookups)
            resolver_.emplace(options.asn);
    }

    void Ask(const std::string& address) {
        if (resolver_ && !address.empty())
            resolver_->Request(address);
    }

    // Fills the result's AS fields and returns what the line shows after the address.
    std::string Fill(const std::string& address, CommandResult& r, CommandHost& host) {
        if (!resolver_)
            return {};
        r.asnLooked = true;
        if (address.empty())
            return {};
        const AsnInfo info = Wait(address, host);
        r.asn = info.number;
        r.asName = info.name;
        r.asPrefix = info.prefix;
        return info.Empty() ? std::string() : " [" + info.Label() + "]";
    }

private:
    AsnInfo Wait(const std::string& address, CommandHost& host) {
        Ask(address);
        const auto deadline = std::chrono::steady_clock::now() + kAsnWait;
        for (;;) {
            for (auto& [from, info] : resolver_->TakeResolved())
                known_[from] = std::move(info);
            if (auto it = known_.find(address); it != known_.end())
                return it->second;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || host.AbortRequested())
                return {};
            // In slices, so that Esc ends the wait soon.
            WaitReadable(resolver_->Descriptor(), int32_t(std::min<int64_t>(left.count(), 250)));
        }
    }

    std::optional<AsnResolver> resolver_;
    std::map<std::string, AsnInfo> known_;
};

// One echo to the target per hop, with the TTL rising; a router's time-exceeded report is
// followed by an echo of the router's own, whose answer makes the hop's line.
bool TraceLoop(CommandHost& host, CommandEchoClient& echo, const std::string& target,
               HopNetworks& networks) {
    TIdIcmpClient& client = echo.Client();
    int32_t hop = 0;
    int32_t routerTime = 0;
    std::string lastTimedOutHost;
    bool answered = false;
    for (;;) {
        echo.Ping();
        const TReplyStatus& reply = client.LastReply();
        switch (reply.ReplyKind) {
        case rkTTLExceeded:
            client.SetTTL(kRouterEchoTtl);
            client.Host = reply.FromAddress;
            routerTime = int32_t(reply.RoundTripMs);
            networks.Ask(reply.FromAddress);
            break;
        case rkEcho:
            ++hop;
            {
                CommandResult r = HopResult(hop, reply.FromAddress, "reply");
                r.timeMs = reply.RoundTripMs;
                r.name = ReverseLookup(reply.FromAddress);
                const std::string network = networks.Fill(reply.FromAddress, r, host);
                host.AppendLine(HopStart(hop) + EchoTime(reply.RoundTripMs) + "\t" +
                                reply.FromAddress + network + "\t" + *r.name);
                host.ReportResult(r);
            }
            if (SameHostAddress(reply.FromAddress, target))
                answered = true;
            if (host.AbortRequested())
                return answered;
            // The field holds no TTL above the limit: never ask the socket for one.
            if (hop >= kTraceHopLimit) {
                if (!SameHostAddress(reply.FromAddress, target))
                    host.AppendLine(kHopLimitLine);
                return answered;
            }
            client.SetTTL(hop + 1);
            client.Host = target;
            host.ProcessMessages();
            break;
        case rkTimeOut:
            ++hop;
            // A router that reported the hop but not answered its own echo shows the time of its
            // report; a hop without any answer shows none.
            if (client.Host != lastTimedOutHost) {
                CommandResult r = HopResult(hop, client.Host, "timeout");
                r.timeMs = uint32_t(routerTime);
                const std::string network = networks.Fill(client.Host, r, host);
                host.AppendLine(HopStart(hop) + std::to_string(routerTime) + " ms\t" + client.Host +
                                network);
                host.ReportResult(r);
            } else {
                host.AppendLine(HopStart(hop) + "   *\tRequest timed out.");
                CommandResult r = HopResult(hop, "", "timeout");
                networks.Fill("", r, host);
                host.ReportResult(r);
            }
            lastTimedOutHost = client.Host;
            if (host.AbortRequested())
                return answered;
            if (hop >= kTraceHopLimit) {
                host.AppendLine(kHopLimitLine);
                return answered;
            }
            client.SetTTL(hop + 1);
            client.Host = target;
            break;
        case rkUnreachable:
            ++hop;
            {
                CommandResult r = HopResult(hop, reply.FromAddress, "unreachable");
                const std::string network = networks.Fill(reply.FromAddress, r, host);
                host.AppendLine(HopStart(hop) + "   *\t" + reply.FromAddress + network +
                                "\treports destination net unreachable.");
                host.ReportResult(r);
            }
            return answered;
        case rkError:
            break; // never handed out: an undecodable datagram raises instead
        }
        if (SameHostAddress(reply.FromAddress, target))
            return answered;
    }
}

} // namespace

TraceSummary RunTraceRoute(const std::string& typed, const TraceOptions& options,
                           CommandHost& host) {
    const EchoSocketsClosedAtEnd closes;
    host.ClearAbort();
    TraceSummary summary;
    try {
        host.AppendLine("");
        Target destination = ReadHostTarget(typed);
        ResolveTarget(destination, options.family);
        summary.target = destination.address.Text();
        if (summary.target.empty()) {
            host.AppendLine("Unknown host.   " + typed);
            host.ClearAbort();
            return summary;
        }
        const std::string& target = summary.target;
        host.SetStatusText("Tracing route to " + target);
        if (options.kind != ProbeKind::IcmpEcho) {
            host.AppendLine("Tracing route to " + target + "   " +
                            ReverseLookup(target, destination.address));
            host.AppendLine("");
            summary.targetAnswered = FlowTraceLoop(host, destination.address, options);
        } else {
            // The trace's own client: freed on every way out, an exception from it included
            // (its socket may still be open then).
            CommandEchoClient echo(options.receiveTimeout, target);
            echo.Client().SetDestination(destination.address);
            echo.Client().SetTTL(1);
            host.AppendLine("Tracing route to " + target + "   " +
                            ReverseLookup(target, destination.address));
            host.AppendLine("");
            HopNetworks networks(options);
            summary.targetAnswered = TraceLoop(host, echo, target, networks);
        }
        host.AppendLine("");
        host.AppendLine(host.AbortRequested() ? kEscEnd : kTraceComplete);
    } catch (...) {
        host.ClearAbort();
        throw;
    }
    host.ClearAbort();
    return summary;
}

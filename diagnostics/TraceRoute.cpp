#include "TraceRoute.h"

#include <string>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "IdIcmpClient.h"
#include "RunState.h"

namespace {

constexpr char kCaption[] = "Sondrel Trace Route";
constexpr char kPrompt[] = "Enter the domain or IP to perform Trace Route on:";
constexpr char kTraceComplete[] = "Trace complete.";
constexpr char kEscEnd[] = "(Esc key pressed...trace incomplete.)";
constexpr char kHopLimitLine[] = "Hop limit of 255 reached.";
constexpr int32_t kRouterEchoTtl = 128;

std::string HopStart(int32_t hop) {
    return "  " + std::to_string(hop) + "\t";
}

std::string EchoTime(uint32_t roundTripMs) {
    return roundTripMs == 0 ? std::string("<1 ms") : std::to_string(roundTripMs) + " ms";
}

// The trace's client belongs to the window; this frees it on every way out of the trace,
// an exception from the client included (its socket may still be open then).
class TraceClientLease {
public:
    explicit TraceClientLease(CommandHost& host) : host_(host), client_(host.NewTraceClient()) {}
    ~TraceClientLease() { host_.FreeTraceClient(); }
    TraceClientLease(const TraceClientLease&) = delete;
    TraceClientLease& operator=(const TraceClientLease&) = delete;

    TIdIcmpClient& Client() { return client_; }

private:
    CommandHost& host_;
    TIdIcmpClient& client_;
};

// One echo to the target per hop, with the TTL rising; a router's time-exceeded report is
// followed by an echo of the router's own, whose answer makes the hop's line.
void TraceLoop(CommandHost& host, TIdIcmpClient& client, const std::string& target) {
    int32_t hop = 0;
    int32_t routerTime = 0;
    std::string lastTimedOutHost;
    for (;;) {
        client.Ping();
        const TReplyStatus& reply = client.LastReply();
        switch (reply.ReplyKind) {
        case rkTTLExceeded:
            client.SetTTL(kRouterEchoTtl);
            client.Host = reply.FromAddress;
            routerTime = int32_t(reply.RoundTripMs);
            break;
        case rkEcho:
            ++hop;
            host.AppendLine(HopStart(hop) + EchoTime(reply.RoundTripMs) + "\t" + reply.FromAddress +
                            "\t" + ReverseLookup(reply.FromAddress));
            if (sdMainUnit::AbortRequested)
                return;
            // The field holds no TTL above the limit: never ask the socket for one.
            if (hop >= kTraceHopLimit) {
                if (reply.FromAddress != target)
                    host.AppendLine(kHopLimitLine);
                return;
            }
            client.SetTTL(hop + 1);
            client.Host = target;
            host.ProcessMessages();
            break;
        case rkTimeOut:
            ++hop;
            if (client.Host != lastTimedOutHost)
                host.AppendLine(HopStart(hop) + std::to_string(routerTime) + " ms\t" + client.Host);
            else
                host.AppendLine(HopStart(hop) + "   *\tRequest timed out.");
            lastTimedOutHost = client.Host;
            if (sdMainUnit::AbortRequested)
                return;
            if (hop >= kTraceHopLimit) {
                host.AppendLine(kHopLimitLine);
                return;
            }
            client.SetTTL(hop + 1);
            client.Host = target;
            break;
        case rkUnreachable:
            ++hop;
            host.AppendLine(HopStart(hop) + "   *\t" + reply.FromAddress +
                            "\treports destination net unreachable.");
            return;
        case rkError:
            break; // never handed out: an undecodable datagram raises instead
        }
        if (reply.FromAddress == target)
            return;
    }
}

// Between the busy bracket: resolve, then the header, the hops and the end lines.
void RunTrace(CommandHost& host, const std::string& typed, int32_t receiveTimeout) {
    host.AppendLine("");
    const std::string target = ResolveToDottedQuad(typed);
    if (target.empty()) {
        host.AppendLine("Unknown host.   " + typed);
        return;
    }
    host.SetStatusText("Tracing route to " + target);
    {
        TraceClientLease lease(host);
        TIdIcmpClient& client = lease.Client();
        client.ReceiveTimeout = receiveTimeout;
        client.Host = target;
        client.SetTTL(1);
        host.AppendLine("Tracing route to " + target + "   " + ReverseLookup(target));
        host.AppendLine("");
        TraceLoop(host, client, target);
    }
    host.AppendLine("");
    host.AppendLine(sdMainUnit::AbortRequested ? kEscEnd : kTraceComplete);
}

// Every way out past the busy start, an exception included.
void FinishTrace(CommandHost& host) {
    host.EndBusy();
    sdMainUnit::AbortRequested = false;
    host.SetStatusText(kTraceComplete);
}

} // namespace

void TraceRoute1Click(CommandHost& host, int32_t receiveTimeout) {
    std::string typed;
    if (!host.InputQuery(kCaption, kPrompt, typed))
        return;
    host.FocusAddressAtStart();
    sdMainUnit::AbortRequested = false;
    host.BeginBusy();
    try {
        RunTrace(host, typed, receiveTimeout);
    } catch (...) {
        // The message goes on to the window's default error report.
        FinishTrace(host);
        throw;
    }
    FinishTrace(host);
}

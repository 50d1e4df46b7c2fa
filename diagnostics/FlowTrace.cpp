/*
 * Drives a UDP or TCP trace one TTL at a time through a single transport and scheduler. ProbeHop
 * submits one probe per flow and gathers results by tag. The hop loop probes again, smaller, when
 * a UDP probe learns of a smaller MTU. The flows are then grouped by the address that answered,
 * one line is written per address, and one CommandResult is reported per finished hop. OnResult is
 * replaced for every round, so each round must settle before the next starts.
 */
#include "FlowTrace.h"

#include <algorithm>
#include <map>
#include <vector>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "CommandResult.h"
#include "FlowSocketTransport.h"
#include "ProbeScheduler.h"

namespace {

// How often one hop is probed again smaller before its line is written anyway.
constexpr int kMostSizeSteps = 8;

// Hop 3 gives "  3\t".
std::string HopStart(int32_t hop) {
    return "  " + std::to_string(hop) + "\t";
}

// A round trip of 0 reads "<1 ms"; 12 reads "12 ms".
std::string EchoTime(uint32_t roundTripMs) {
    return roundTripMs == 0 ? std::string("<1 ms") : std::to_string(roundTripMs) + " ms";
}

// An unreachable report carrying an MTU is a too-big report, which is measured instead, so it does
// not count here.
bool Unreachable(const ProbeResult& r) {
    return r.kind == ProbeResult::Kind::Report && r.reply.ReplyKind == rkUnreachable && r.mtu == 0;
}

// Ports {5, 7} give "5,7"; an empty list gives "".
std::string PortList(const std::vector<int>& ports) {
    std::string text;
    for (const int port : ports)
        text += (text.empty() ? "" : ",") + std::to_string(port);
    return text;
}

// Sends one probe per flow at `ttl` and waits for them all; results by flow.
std::vector<ProbeResult> ProbeHop(ProbeScheduler& scheduler, CommandHost& host,
                                  const IpAddress& target, const TraceOptions& options, int32_t ttl,
                                  int32_t size, bool& complete) {
    std::vector<ProbeResult> results(size_t(options.flows));
    int got = 0;
    // The tag is the flow number, so results land in flow order whatever order they arrive in.
    scheduler.OnResult = [&](const ProbeResult& r) {
        results[size_t(r.tag)] = r;
        ++got;
    };
    for (int flow = 0; flow < options.flows; ++flow) {
        ProbeParams probe;
        probe.target = target;
        probe.ttl = ttl;
        probe.kind = options.kind;
        probe.port = ProbePortOf(options.kind, options.port);
        probe.flow = flow;
        probe.size = size;
        probe.timeoutMs = options.receiveTimeout;
        probe.tag = uint64_t(flow);
        scheduler.Submit(probe);
    }
    scheduler.RunUntilSettled([&] { return host.AbortRequested(); });
    complete = got == options.flows; // Esc drops what had not gone out
    return results;
}

} // namespace

bool FlowTraceLoop(CommandHost& host, const IpAddress& target, const TraceOptions& options) {
    FlowSocketTransport transport;
    ProbeScheduler::Settings settings;
    settings.release = ProbeScheduler::Release::InSubmissionOrder;
    ProbeScheduler scheduler(transport, settings);
    const uint16_t port = ProbePortOf(options.kind, options.port);
    // A SYN is as small as it is: only UDP measures the path MTU.
    int32_t size = options.kind == ProbeKind::Udp ? FlowSocketTransport::PathMtu(target, port) : 0;
    const std::string targetText = target.Text();
    for (int32_t hop = 1; hop <= options.maxHops; ++hop) {
        bool sizeChanged = false;
        std::vector<ProbeResult> results;
        bool complete = false;
        // There are at most kMostSizeSteps + 1 rounds per hop, and each round restarts with every
        // flow at the new size.
        for (int step = 0;; ++step) {
            results = ProbeHop(scheduler, host, target, options, hop, size, complete);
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
                // The smallest MTU below the current size wins: with size 1500 and reports of 1400
                // and 1280, the next round uses 1280.
                if (mtu > 0 && mtu < size && (smaller == 0 || mtu < smaller))
                    smaller = mtu;
            }
            // Esc stops the shrinking; `complete` then decides whether the hop is written at all.
            if (smaller == 0 || step >= kMostSizeSteps || host.AbortRequested())
                break;
            size = smaller;
            sizeChanged = true;
        }
        if (!complete)
            return false; // stopped before this hop's probes all went out

        // Which flows saw which address, in the order the flows are numbered.
        std::vector<std::pair<std::string, std::vector<int>>> seen;
        // This is the first flow heard, by flow number; its reply fills the hop's result.
        const ProbeResult* first = nullptr;
        bool answered = false, unreachable = false;
        for (int flow = 0; flow < options.flows; ++flow) {
            const ProbeResult& r = results[size_t(flow)];
            const bool heard =
                r.kind == ProbeResult::Kind::Answer || r.kind == ProbeResult::Kind::Report;
            const std::string address = heard ? r.reply.FromAddress : "";
            auto it = std::find_if(seen.begin(), seen.end(),
                                   [&](const auto& s) { return s.first == address; });
            if (it == seen.end())
                it = seen.insert(seen.end(), {address, {}});
            it->second.push_back(transport.SourcePort(options.kind, flow));
            if (heard && first == nullptr)
                first = &r;
            // A reply from the target's own address counts as arrival even when it is a report,
            // such as an unreachable sent by the target itself.
            answered = answered || r.kind == ProbeResult::Kind::Answer ||
                       (heard && SameHostAddress(address, targetText));
            unreachable = unreachable || Unreachable(r);
        }
        CommandResult result;
        result.kind = CommandResult::Kind::Hop;
        result.hop = hop;
        result.probe = ProbeKindName(options.kind);
        // Flow 0's source port identifies the trace in the result even when several flows run.
        result.flow = transport.SourcePort(options.kind, 0);
        if (size > 0)
            result.mtu = size;
        if (options.flows > 1)
            result.flowAddresses = seen;
        // The MTU is noted on the hop's lines only when this hop lowered it.
        const std::string mtuNote = sizeChanged ? "\tpmtu " + std::to_string(size) : "";
        std::map<std::string, std::string> names;
        for (const auto& [seenAddress, ports] : seen) {
            // Named again: clang 14, which builds the fuzzers, cannot capture a structured
            // binding in a lambda.
            const std::string& address = seenAddress;
            const std::string flows = options.flows > 1 ? "\tflows " + PortList(ports) : "";
            if (address.empty()) {
                host.AppendLine(HopStart(hop) + "   *\tRequest timed out." + flows);
                continue;
            }
            // A non-empty address came only from an Answer or Report, and the predicate admits
            // those, so the search always finds a result.
            const auto& r = *std::find_if(results.begin(), results.end(), [&](const auto& x) {
                return x.kind != ProbeResult::Kind::Timeout &&
                       x.kind != ProbeResult::Kind::SendFailed && x.reply.FromAddress == address;
            });
            names[address] = ReverseLookup(address);
            // An unreachable from the target itself is its answer, so it gets the timed line
            // instead.
            if (Unreachable(r) && !SameHostAddress(address, targetText))
                host.AppendLine(HopStart(hop) + "   *\t" + address +
                                "\treports destination net unreachable." + flows);
            else
                host.AppendLine(HopStart(hop) + EchoTime(r.reply.RoundTripMs) + "\t" + address +
                                "\t" + names[address] + mtuNote + flows);
        }
        if (first != nullptr) {
            result.address = first->reply.FromAddress;
            result.timeMs = first->reply.RoundTripMs;
            result.name = names[result.address];
            result.state = unreachable && !answered ? "unreachable" : "reply";
        } else {
            result.state = "timeout";
        }
        host.ReportResult(result);
        // A router's unreachable report or Esc ends the trace and returns false; only the target's
        // answer returns true.
        if (answered || unreachable || host.AbortRequested())
            return answered;
        // Window events are dispatched between hops, so Esc is seen before the next TTL goes out.
        host.ProcessMessages();
    }
    host.AppendLine("Hop limit of " + std::to_string(options.maxHops) + " reached.");
    return false;
}

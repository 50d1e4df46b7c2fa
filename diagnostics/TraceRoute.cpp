/*
 * Runs one trace route inside this command's host. It resolves the typed host, reports the start,
 * lets TraceLoop write the hops, and reports the end. The stop request is cleared before the trace
 * and on every exit.
 */
#include "TraceRoute.h"

#include <string>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "EchoClient.h"
#include "Target.h"
#include "TraceLoop.h"

TraceSummary RunTraceRoute(const std::string& typed, const TraceOptions& options,
                           CommandHost& host) {
    // Held for the whole call, so its destructor runs on a normal return, the unknown-host return
    // and a rethrow alike.
    const EchoSocketsClosedAtEnd closes;
    // An Esc from before the trace must not stop it at the first hop.
    host.ClearAbort();
    TraceSummary summary;
    try {
        Target destination = ReadHostTarget(typed);
        ResolveTarget(destination, options.family);
        summary.target = destination.address.Text();
        // An empty address text means resolution found nothing, and the command reports an unknown
        // host.
        if (summary.target.empty()) {
            host.Report(CommandFailure{CommandFailure::Command::Trace,
                                       CommandFailure::Kind::UnknownHost, typed});
            host.ClearAbort();
            return summary;
        }
        const std::string& target = summary.target;
        host.SetStatusText("Tracing route to " + target);
        host.Report(TraceStarted{target, ReverseLookup(target, destination.address)});
        summary.targetAnswered = TraceLoop(host, destination.address, options);
        host.Report(TraceFinished{host.AbortRequested()});
    } catch (...) {
        host.ClearAbort();
        throw;
    }
    host.ClearAbort();
    return summary;
}

#include "TraceRoute.h"

#include <string>

#include "AddressHelpers.h"
#include "CommandHost.h"
#include "EchoClient.h"
#include "Target.h"
#include "TraceLoop.h"

namespace {

constexpr char kEscEnd[] = "(Esc key pressed...trace incomplete.)";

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
        host.AppendLine("Tracing route to " + target + "   " +
                        ReverseLookup(target, destination.address));
        host.AppendLine("");
        summary.targetAnswered = TraceLoop(host, destination.address, options);
        host.AppendLine("");
        host.AppendLine(host.AbortRequested() ? kEscEnd : kTraceComplete);
    } catch (...) {
        host.ClearAbort();
        throw;
    }
    host.ClearAbort();
    return summary;
}

#include "PingCommand.h"

#include "AddressHelpers.h"
#include "Clipper.h"
#include "CommandHost.h"
#include "CommandOptions.h"
#include "EchoClient.h"
#include "FastScan.h"
#include "HostPing.h"
#include "PingInput.h"
#include "RangeScan.h"

PingSummary RunPingCommand(const std::string& typed, const PingOptions& options,
                           CommandHost& host) {
    const EchoSocketsClosedAtEnd closes;
    PingSummary summary;
    summary.lastOctet = options.lastOctet;
    const PingInput parts = SplitPingInput(TrimSpaces(typed));
    const bool inputIsName = !IsDottedQuad(parts.hostPart);
    bool inputError = false;
    if (!parts.rangeTail.empty()) {
        if (const auto last = CheckRangeTail(host, parts.rangeTail))
            summary.lastOctet = *last;
        else
            inputError = true;
    }

    const std::string resolved = ResolveToDottedQuad(parts.hostPart);
    summary.address = resolved.empty() ? parts.hostPart : resolved;
    if (inputError)
        return summary;
    if (!IsInetAddress(summary.address)) {
        host.AppendLine("");
        host.AppendLine(" Unknown host " + summary.address);
        summary.outcome = PingSummary::Outcome::UnknownHost;
        return summary;
    }
    if (!parts.scanMode) {
        const HostPingCounters counters =
            RunHostPing(summary.address, inputIsName, parts.hostPart, options, host);
        summary.outcome = PingSummary::Outcome::HostPing;
        summary.echoes = counters.echoCount;
        summary.replies = counters.replyCount;
        return summary;
    }

    if (parts.wholeSubnet)
        summary.lastOctet = 254;
    const auto range = PrepareScanRange(host, summary.address, !resolved.empty(), parts.wholeSubnet,
                                        summary.lastOctet);
    if (!range)
        return summary;
    const ScanSummary scan =
        options.fastScan ? RunFastScan(*range, options, host) : RunRangeScan(*range, options, host);
    summary.outcome = PingSummary::Outcome::Scan;
    summary.listed = scan.listed;
    if (!scan.lastAddress.empty())
        summary.address = scan.lastAddress;
    return summary;
}

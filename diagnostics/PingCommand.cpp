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
    const bool ipv6Literal = LooksLikeIPv6Literal(parts.hostPart);
    const bool inputIsName = !IsDottedQuad(parts.hostPart) && !ipv6Literal;
    if (parts.scanMode && !RangeFamilyAllowed(host, parts.hostPart, options.family))
        return summary;
    bool inputError = false;
    if (!parts.rangeTail.empty()) {
        if (const auto last = CheckRangeTail(host, parts.rangeTail))
            summary.lastOctet = *last;
        else
            inputError = true;
    }

    // Ranges are IPv4 and resolve as they always did; a host may be IPv6.
    const std::string resolved = parts.scanMode
                                     ? ResolveToDottedQuad(parts.hostPart)
                                     : ResolveToAddressText(parts.hostPart, options.family);
    const bool resolvedIPv6 = !resolved.empty() && LooksLikeIPv6Literal(resolved);
    summary.address = resolved.empty() ? parts.hostPart : resolved;
    if (inputError)
        return summary;
    // An address only inet_addr reads (a blank after it, say) is pinged as typed, but never
    // where IPv6 was asked for, and an IPv6 text that did not resolve is unknown.
    const bool ipv4Allowed = options.family != AddressFamilyChoice::IPv6Only || parts.scanMode;
    const bool pingable = resolvedIPv6 || (ipv4Allowed && !(ipv6Literal && resolved.empty()) &&
                                           IsInetAddress(summary.address));
    if (!pingable) {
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

#include "PingCommand.h"

#include "AddressHelpers.h"
#include "AddressLiteral.h"
#include "Clipper.h"
#include "CommandHost.h"
#include "CommandOptions.h"
#include "EchoClient.h"
#include "FastScan.h"
#include "HostPing.h"
#include "RangeScan.h"
#include "Target.h"

PingSummary RunPingCommand(const std::string& typed, const PingOptions& options,
                           CommandHost& host) {
    return RunPingCommand(ReadTarget(TrimSpaces(typed)), options, host);
}

PingSummary RunPingCommand(Target target, const PingOptions& options, CommandHost& host) {
    const EchoSocketsClosedAtEnd closes;
    PingSummary summary;
    summary.lastOctet = options.lastOctet;
    const std::string& hostPart = target.hostPart;
    const bool scanMode = target.IsRange();
    const bool ipv6Literal = target.spelledAsIPv6;
    const bool inputIsName = !IsDottedQuad(hostPart) && !ipv6Literal;
    if (scanMode && !RangeFamilyAllowed(host, hostPart, options.family))
        return summary;
    bool inputError = false;
    if (!target.rangeTail.empty()) {
        if (const auto last = CheckRangeTail(host, target.rangeTail))
            summary.lastOctet = *last;
        else
            inputError = true;
    }

    // Ranges are IPv4 and resolve as they always did; a host may be IPv6. The one lookup.
    ResolveTarget(target, scanMode ? AddressFamilyChoice::IPv4Only : options.family);
    const bool resolved = target.Resolved();
    summary.address = resolved ? target.address.Text() : hostPart;
    if (inputError)
        return summary;
    // An address only inet_addr reads (a blank after it, say) is pinged as typed, but never
    // where IPv6 was asked for, and an IPv6 text that did not resolve is unknown.
    const bool ipv4Allowed = options.family != AddressFamilyChoice::IPv6Only || scanMode;
    const bool pingable = target.address.IsIPv6() || (ipv4Allowed && !(ipv6Literal && !resolved) &&
                                                      IsInetAddress(summary.address));
    if (!pingable) {
        host.Report(CommandFailure{CommandFailure::Command::Ping, CommandFailure::Kind::UnknownHost,
                                   summary.address});
        summary.outcome = PingSummary::Outcome::UnknownHost;
        return summary;
    }
    if (!scanMode) {
        const HostPingCounters counters =
            RunHostPing(summary.address, target.address, inputIsName, hostPart, options, host);
        summary.outcome = PingSummary::Outcome::HostPing;
        summary.echoes = counters.echoCount;
        summary.replies = counters.replyCount;
        return summary;
    }

    if (target.form == Target::Form::WholeRange)
        summary.lastOctet = 254;
    // A host part the resolver did not know but inet_addr reads (a short or non-decimal form,
    // or an address followed by a blank) is scanned as that address.
    IpAddress scanned = target.address;
    if (!resolved)
        ReadIpLiteral(hostPart, scanned, {IPv4Spelling::InetAddr});
    const auto range =
        PrepareScanRange(host, scanned, target.form == Target::Form::WholeRange, summary.lastOctet);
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

// The window's OnReply handler: host-ping lines and counters, or the scan listing.
#include <cstdint>
#include <string>

#include "AddressHelpers.h"
#include "Clipper.h"
#include "CommandHost.h"
#include "IdIcmpClient.h"
#include "PingCommand.h"
#include "RunState.h"

namespace {

// True when the answer came within the client's timeout (a negative timeout admits none).
bool InTime(const TReplyStatus& reply, int32_t receiveTimeout) {
    return receiveTimeout >= 0 && reply.RoundTripMs < uint32_t(receiveTimeout);
}

// The host branch does not look at ReplyKind: a report that arrives in time is written
// like an echo reply, naming the pinged address.
void HostReply(CommandHost& host, const TReplyStatus& reply) {
    using namespace sdMainUnit;
    const std::string timeText =
        reply.RoundTripMs == 0 ? "=<1" : "=" + std::to_string(reply.RoundTripMs);
    TIdIcmpClient& icmp = host.Icmp();
    CommandResult result;
    result.address = icmp.Host;
    if (reply.ByteCount <= 0) {
        host.AppendLine("  Request timed out.");
        result.kind = CommandResult::Kind::Timeout;
        host.ReportResult(result);
        return;
    }
    ++ReplyCount;
    if (!InTime(reply, icmp.ReceiveTimeout)) {
        host.AppendLine("  Reply from " + reply.FromAddress + ": Destination net unreachable.");
        MinRoundTrip = 0;
        result.kind = CommandResult::Kind::LateReply;
        result.from = reply.FromAddress;
        result.timeMs = reply.RoundTripMs;
        host.ReportResult(result);
        return;
    }
    if (host.SoundEffectsChecked())
        host.PlayPingSound(SoundMode::Replace);
    host.AppendLine("  Reply from " + icmp.Host +
                    ": bytes=" + std::to_string(int64_t(reply.ByteCount) - 40) + " time" +
                    timeText + "ms" + " TTL=" + std::to_string(unsigned(reply.ReplyTTL)));
    result.kind = CommandResult::Kind::Reply;
    result.bytes = int64_t(reply.ByteCount) - 40;
    result.timeMs = reply.RoundTripMs;
    result.ttl = reply.ReplyTTL;
    host.ReportResult(result);
    // In time means below a 32-bit signed timeout, so the round trip fits the counters.
    const auto roundTrip = int32_t(reply.RoundTripMs);
    if (roundTrip > MaxRoundTrip)
        MaxRoundTrip = roundTrip;
    if (roundTrip < MinRoundTrip)
        MinRoundTrip = roundTrip;
    // Wraps as the 32-bit counter always did, rather than overflow.
    TotalRoundTrip = int32_t(uint32_t(TotalRoundTrip) + uint32_t(roundTrip));
}

void ScanReply(CommandHost& host, const TReplyStatus& reply) {
    using namespace sdMainUnit;
    TIdIcmpClient& icmp = host.Icmp();
    if (reply.ReplyKind != rkEcho || reply.ByteCount <= 0 || !InTime(reply, icmp.ReceiveTimeout))
        return;
    const std::string timeText = reply.RoundTripMs == 0 ? "<1" : std::to_string(reply.RoundTripMs);
    if (host.SoundEffectsChecked())
        host.PlayPingSound(SoundMode::NoStop);
    CommandResult result;
    result.kind = CommandResult::Kind::ListedHost;
    result.address = icmp.Host;
    result.timeMs = reply.RoundTripMs;
    std::string line = PadRight(icmp.Host, 15);
    if (host.ShowReplyTimesChecked())
        line += "\t" + timeText + " ms";
    if (ResolveNames) {
        result.name = ReverseLookup(icmp.Host);
        line += "\t" + *result.name;
    }
    host.AppendLine(line);
    host.ReportResult(result);
    ++ScanReplyCount;
    host.ProcessMessages();
}

} // namespace

void ICMPReply(CommandHost& host, TComponent*, const TReplyStatus& AReplyStatus) {
    if (sdMainUnit::ScanMode)
        ScanReply(host, AReplyStatus);
    else
        HostReply(host, AReplyStatus);
}

#include "ReplyLines.h"

#include "AddressHelpers.h"
#include "Clipper.h"
#include "CommandHost.h"
#include "CommandOptions.h"
#include "HostPingStatistics.h"

namespace {

// True when the answer came within the timeout (a negative timeout admits none).
bool InTime(const TReplyStatus& reply, int32_t receiveTimeout) {
    return receiveTimeout >= 0 && reply.RoundTripMs < uint32_t(receiveTimeout);
}

// The echo's data as the lines count it: what follows the IP header and the first 20 bytes of
// the ICMP message (its header and the time stamp the request carries).
int64_t EchoDataBytes(const TReplyStatus& reply) {
    return int64_t(reply.ByteCount) - reply.HeaderBytes - 20;
}

} // namespace

// The host branch does not look at ReplyKind: a report that arrives in time is written
// like an echo reply, naming the pinged address.
void WriteHostReply(CommandHost& host, const PingOptions& options, HostPingCounters& counters,
                    const std::string& address, int32_t receiveTimeout, const TReplyStatus& reply) {
    CommandResult result;
    result.address = address;
    if (reply.ByteCount <= 0) {
        result.kind = CommandResult::Kind::Timeout;
        host.Report(result);
        return;
    }
    ++counters.replyCount;
    if (!InTime(reply, receiveTimeout)) {
        counters.minRoundTrip = 0;
        result.kind = CommandResult::Kind::LateReply;
        result.from = reply.FromAddress;
        result.timeMs = reply.RoundTripMs;
        host.Report(result);
        return;
    }
    if (options.soundEffects)
        host.PlayPingSound(SoundMode::Replace);
    result.kind = CommandResult::Kind::Reply;
    result.bytes = EchoDataBytes(reply);
    result.timeMs = reply.RoundTripMs;
    result.ttl = reply.ReplyTTL;
    host.Report(result);
    // In time means below a 32-bit signed timeout, so the round trip fits the counters.
    const auto roundTrip = int32_t(reply.RoundTripMs);
    if (roundTrip > counters.maxRoundTrip)
        counters.maxRoundTrip = roundTrip;
    if (roundTrip < counters.minRoundTrip)
        counters.minRoundTrip = roundTrip;
    // Wraps as the 32-bit counter always did, rather than overflow.
    counters.totalRoundTrip = int32_t(uint32_t(counters.totalRoundTrip) + uint32_t(roundTrip));
}

bool ListScanReply(CommandHost& host, const PingOptions& options, const std::string& address,
                   int32_t receiveTimeout, const TReplyStatus& reply) {
    if (reply.ReplyKind != rkEcho || reply.ByteCount <= 0 || !InTime(reply, receiveTimeout))
        return false;
    if (options.soundEffects)
        host.PlayPingSound(SoundMode::NoStop);
    CommandResult result;
    result.kind = CommandResult::Kind::ListedHost;
    result.address = address;
    result.timeMs = reply.RoundTripMs;
    result.timeShown = options.showReplyTimes;
    if (options.resolveNames)
        result.name = ReverseLookup(address);
    host.Report(result);
    host.ProcessMessages();
    return true;
}

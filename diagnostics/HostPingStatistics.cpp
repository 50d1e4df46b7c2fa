/*
 * Turns a host ping's counters into its statistics block: PacketLossPercent gives the loss,
 * rounding a half to the even whole number through RoundHalfToEven, and HostPingStatisticsLines
 * formats the sent, received and lost counts and the round trip times.
 */
#include "HostPingStatistics.h"

#include <cmath>

namespace {

// Rounds to the nearest whole number, a tie to the even one: 62.5 gives 62 and 87.5 gives 88.
double RoundHalfToEven(double x) {
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5)
        return below + 1;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

} // namespace

int32_t PacketLossPercent(int32_t replyCount, int32_t echoCount) {
    // Both zero also lands here, so a run with no echoes shows 0% loss.
    if (replyCount == echoCount)
        return 0;
    if (replyCount <= 0)
        return 100;
    // E.g. 3 replies of 8 echoes: (1 - 0.375) x 100 = 62.5, which rounds to 62.
    return int32_t(RoundHalfToEven((1.0 - double(replyCount) / double(echoCount)) * 100.0));
}

std::vector<std::string> HostPingStatisticsLines(const std::string& address,
                                                 const HostPingCounters& c) {
    const int32_t EchoCount = c.echoCount, ReplyCount = c.replyCount;
    const int32_t MinRoundTrip = c.minRoundTrip, MaxRoundTrip = c.maxRoundTrip;
    const int32_t TotalRoundTrip = c.totalRoundTrip;
    const int32_t loss = PacketLossPercent(ReplyCount, EchoCount);
    std::vector<std::string> lines;
    lines.push_back("Ping statistics for: " + address);
    // Lost is taken in 64 bits so extreme counts cannot overflow.
    lines.push_back("       Packets: Sent = " + std::to_string(EchoCount) +
                    ", Received = " + std::to_string(ReplyCount) +
                    ", Lost = " + std::to_string(int64_t(EchoCount) - ReplyCount) + " (" +
                    std::to_string(loss) + "% loss),");
    lines.push_back("Approximate round trip times in milli-seconds:");
    // Only with a reply is there a divisor for the average, which truncates: a total of 10 over 3
    // replies shows 3.
    if (ReplyCount > 0)
        lines.push_back("       Minimum = " + std::to_string(MinRoundTrip) +
                        "ms, Maximum = " + std::to_string(MaxRoundTrip) +
                        "ms, Average = " + std::to_string(TotalRoundTrip / ReplyCount) + "ms");
    else
        lines.push_back("       Minimum = N/A, Maximum = N/A, Average = N/A");
    return lines;
}

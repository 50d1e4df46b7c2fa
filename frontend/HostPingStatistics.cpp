/*
 * Turns a host ping's counters into the statistics lines shown after its echoes. It works out the
 * loss percentage, rounded half to even. It lists the minimum, maximum and truncated average round
 * trip, or N/A when nothing answered.
 */
#include "HostPingStatistics.h"

#include <cmath>

namespace {

// Ties go to the even neighbour. For 7 of 8 answered, the loss is 12.5, which becomes 12. For 1 of
// 8, the loss is 87.5, which becomes 88.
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

// Equal counts give 0, even when both are zero. No replies gives 100 without dividing.
int32_t PacketLossPercent(int32_t replyCount, int32_t echoCount) {
    if (replyCount == echoCount)
        return 0;
    if (replyCount <= 0)
        return 100;
    return int32_t(RoundHalfToEven((1.0 - double(replyCount) / double(echoCount)) * 100.0));
}

std::vector<std::string> HostPingStatisticsLines(const std::string& address,
                                                 const HostPingCounters& c) {
    const int32_t loss = PacketLossPercent(c.replyCount, c.echoCount);
    std::vector<std::string> lines;
    lines.push_back("Ping statistics for: " + address);
    lines.push_back("       Packets: Sent = " + std::to_string(c.echoCount) +
                    ", Received = " + std::to_string(c.replyCount) +
                    ", Lost = " + std::to_string(int64_t(c.echoCount) - c.replyCount) + " (" +
                    std::to_string(loss) + "% loss),");
    lines.push_back("Approximate round trip times in milli-seconds:");
    if (c.replyCount > 0)
        lines.push_back("       Minimum = " + std::to_string(c.minRoundTrip) +
                        "ms, Maximum = " + std::to_string(c.maxRoundTrip) +
                        "ms, Average = " + std::to_string(c.totalRoundTrip / c.replyCount) + "ms");
    else
        lines.push_back("       Minimum = N/A, Maximum = N/A, Average = N/A");
    return lines;
}

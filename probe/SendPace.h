#pragma once

#include <cstdint>

// How fast sondrel-icmp-helper sends for a user: no faster than the system ping lets a user
// ping (one echo every 2 ms on average), with a small burst allowance so that the first echoes
// of a scan or a trace go out at once. A token bucket; pure, the caller owns the clock.
class SendPace {
public:
    static constexpr int64_t kIntervalNs = 2'000'000; // one echo per 2 ms
    static constexpr int64_t kBurst = 32;             // echoes that may go out back to back

    // The wait before an echo may go out at `nowNs` (monotonic), which is then taken as sent
    // when that wait is over: 0 when it may go out at once.
    int64_t DelayForNextSend(int64_t nowNs);
    // The wait an echo would have at `nowNs`, without taking it.
    int64_t WaitAt(int64_t nowNs) const;

private:
    // When the bucket is full again: an echo may go out while this is at most
    // (kBurst - 1) intervals ahead of now.
    int64_t full_at_ns_ = INT64_MIN;
};

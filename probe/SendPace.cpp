#include "SendPace.h"

#include <algorithm>

int64_t SendPace::DelayForNextSend(int64_t nowNs) {
    // Each echo pushes the moment the bucket is full again one interval on.
    const int64_t start = std::max(full_at_ns_, nowNs);
    const int64_t allowedAhead = (kBurst - 1) * kIntervalNs;
    const int64_t delay = std::max<int64_t>(0, start - nowNs - allowedAhead);
    full_at_ns_ = start + kIntervalNs;
    return delay;
}

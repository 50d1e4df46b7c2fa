#include "SendPace.h"

#include <algorithm>

int64_t SendPace::WaitAt(int64_t nowNs) const {
    const int64_t start = std::max(full_at_ns_, nowNs);
    const int64_t allowedAhead = (kBurst - 1) * kIntervalNs;
    return std::max<int64_t>(0, start - nowNs - allowedAhead);
}

int64_t SendPace::DelayForNextSend(int64_t nowNs) {
    const int64_t delay = WaitAt(nowNs);
    // Each echo pushes the moment the bucket is full again one interval on.
    full_at_ns_ = std::max(full_at_ns_, nowNs) + kIntervalNs;
    return delay;
}

/*
 * Returns milliseconds from a replaceable source, falling back to the monotonic clock while the
 * stored function is empty.
 */
#include "TickCount.h"

#include <time.h>

namespace {
std::function<uint32_t()>& Source() {
    static std::function<uint32_t()> source;
    return source;
}

uint32_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits first, so seconds times 1000 cannot overflow before the cut.
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
} // namespace

uint32_t GetTickCount() {
    auto& source = Source();
    return source ? source() : MonotonicMs();
}

void SetTickCountSource(std::function<uint32_t()> source) {
    Source() = std::move(source);
}

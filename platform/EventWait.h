#pragma once

#include <cstdint>

// Runs the calling thread's event loop until descriptor fd is readable or timeoutMs have
// passed (negative: without limit; fd below 0: only the time), dispatching every event as it
// arrives instead of waking up for slices. Events pending on entry are dispatched at least
// once. True when fd became readable.
bool DispatchEventsUntilReadable(int fd, int32_t timeoutMs);

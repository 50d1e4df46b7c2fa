#pragma once

#include <cstdint>

// Waits until fd is readable (data, end or error), at most timeoutMs; every negative time
// waits without limit. A plain wait: commands run on threads of their own, never on the
// window's. Every socket and lookup wait of the program goes through here.
bool WaitReadable(int fd, int32_t timeoutMs);

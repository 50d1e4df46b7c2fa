#pragma once

#include <cstdint>
#include <functional>

// Milliseconds since an arbitrary start, cut to 32 bits so that it wraps after about
// 49.7 days; every user does its arithmetic modulo 2^32.
uint32_t GetTickCount();

// Replaces the clock (tests use it to cross the wrap); an empty function restores the
// monotonic clock.
void SetTickCountSource(std::function<uint32_t()> source);

// Time from start to now, modulo 2^32.
inline uint32_t TicksSince(uint32_t start, uint32_t now) {
    return now - start;
}

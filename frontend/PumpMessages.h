#pragma once

#include <cstdint>

class CommandHost;

// Dispatches window events until `milliseconds` have passed on the tick counter: pending
// ones at once (at least once; 0 or less is that one round), then each as it arrives,
// sleeping in between rather than spinning. Safe across the counter's wrap.
void PumpMessagesFor(CommandHost& host, int32_t milliseconds);

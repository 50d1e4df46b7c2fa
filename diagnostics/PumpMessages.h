#pragma once

#include <cstdint>

class CommandHost;

// Dispatches pending events until `milliseconds` have passed on the tick counter (at
// least once; 0 or less is one round). Spins without sleeping; safe across the wrap.
void PumpMessagesFor(CommandHost& host, int32_t milliseconds);

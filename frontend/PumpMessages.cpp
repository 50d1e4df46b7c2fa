/*
 * Runs the host's message loop for a given time, measuring elapsed ticks across the counter's
 * wrap.
 */
#include "PumpMessages.h"

#include "CommandHost.h"
#include "TickCount.h"

void PumpMessagesFor(CommandHost& host, int32_t milliseconds) {
    const uint32_t start = GetTickCount();
    for (;;) {
        host.ProcessMessages();
        if (milliseconds <= 0)
            return;
        const uint32_t elapsed = TicksSince(start, GetTickCount());
        if (elapsed >= uint32_t(milliseconds))
            return;
        // Waits only for the time still left.
        host.WaitForEvents(int32_t(uint32_t(milliseconds) - elapsed));
    }
}

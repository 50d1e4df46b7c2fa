/*
 * Runs one ProcessMessages round, then more until the tick counter shows the given milliseconds
 * have passed.
 */
#include "PumpMessages.h"

#include "CommandHost.h"
#include "TickCount.h"

void PumpMessagesFor(CommandHost& host, int32_t milliseconds) {
    const uint32_t start = GetTickCount();
    do {
        host.ProcessMessages();
    } while (milliseconds > 0 && TicksSince(start, GetTickCount()) < uint32_t(milliseconds));
}

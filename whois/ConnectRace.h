#pragma once

#include <cstdint>
#include <vector>

#include "IdStreamAddresses.h"
#include "UniqueFd.h"

// How a race of connection attempts ended.
struct ConnectRaceResult {
    UniqueFd socket;       // the connected, non-blocking socket; none when every attempt failed
    int error = 0;         // errno of the telling failure when none connected
    bool timedOut = false; // the time ran out with attempts still open
};

// Connects to the first of the addresses that accepts, as RFC 8305 describes: the attempts
// start in the given order, each given attemptDelayMs of head start before the next begins
// (at once when one fails), and they run side by side; the first to connect wins and the
// others are closed. Waits in slices of at most 125 ms. When every attempt fails, the error is
// that of the last one to fail, passing over those that only say this machine has no way to the
// address's family or network (EAFNOSUPPORT, EADDRNOTAVAIL, ENETUNREACH) when another says more.
ConnectRaceResult RaceConnections(const std::vector<IpAddress>& addresses, int32_t timeoutMs,
                                  int32_t attemptDelayMs);

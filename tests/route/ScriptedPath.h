#pragma once

#include <string>

#include "LabPeer.h"

// A path four routers long to a target, played by the lab's scripted peer: each hop's router
// answers the probe whose TTL ends there with a time-exceeded report of its own.
//   hop 1  answers at once, from 203.0.113.201 and, after `changeAfter` probes, 203.0.113.211
//          (the path changes half way);
//   hop 2  drops every fourth probe (a fixed share of 25 %), from 203.0.113.202;
//   hop 3  answers after 20 and 40 ms in turn (average 30, jitter 20), from 203.0.113.203;
//   hop 4  never answers;
//   hop 5  the target, 198.51.100.50, echoes at once.
namespace scripted_path {

inline constexpr char kTarget[] = "198.51.100.50";
inline constexpr char kFirst[] = "203.0.113.201";
inline constexpr char kFirstChanged[] = "203.0.113.211";
inline constexpr char kLossy[] = "203.0.113.202";
inline constexpr char kJittery[] = "203.0.113.203";
inline constexpr int kHops = 5;
inline constexpr double kLossShare = 25.0;
inline constexpr double kJitterLowMs = 20, kJitterHighMs = 40;

inline void Script(LabPeer& peer, size_t changeAfter) {
    peer.ScriptTtlEach(kTarget, 1, [changeAfter](size_t i) {
        return LabPeerScript{LabPeerAction::TimeExceeded(i < changeAfter ? kFirst : kFirstChanged)};
    });
    peer.ScriptTtlEach(kTarget, 2, [](size_t i) {
        return i % 4 == 3 ? LabPeerScript{} : LabPeerScript{LabPeerAction::TimeExceeded(kLossy)};
    });
    peer.ScriptTtlEach(kTarget, 3, [](size_t i) {
        const int delay = int(i % 2 == 0 ? kJitterLowMs : kJitterHighMs);
        return LabPeerScript{LabPeerAction::TimeExceeded(kJittery, 0, delay)};
    });
    peer.ScriptTtl(kTarget, 4, {});
    peer.Echo(kTarget);
}

} // namespace scripted_path

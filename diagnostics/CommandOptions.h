#pragma once

#include <cstdint>

#include "AsnResolver.h"
#include "IpAddress.h"
#include "ProbeTransport.h"

inline constexpr int32_t kDefaultFastScanPaceMs = 10;
// How long each echo of a trace waits for its answer.
inline constexpr int32_t kTraceReceiveTimeoutMs = 5000;

// What the Ping command (host ping and range scans) is asked to do, as one value the front end
// owns and hands to each run.
struct PingOptions {
    int32_t hostPingTimeout = 5000; // ms, each echo of a host ping
    int32_t scanPingTimeout = 300;  // ms, each address of a range scan
    bool resolveNames = false;      // scan listing: the reverse name after the address
    bool showReplyTimes = false;    // scan listing: the time after the address
    bool soundEffects = false;      // a sound per answer
    bool fastScan = false;          // ranges go out at fastScanPaceMs over one socket
    int32_t fastScanPaceMs = kDefaultFastScanPaceMs;
    // The end of a range whose input names none: the last one the front end was given (a
    // range's own tail, or 254 after a whole range).
    int32_t lastOctet = 254;
    // How a host name becomes an address (the console's -4 and -6); ranges are IPv4 only.
    AddressFamilyChoice family = AddressFamilyChoice::PreferIPv4;
};

// A UDP or TCP trace goes no further than this many hops by default (an ICMP trace goes on to
// the TTL field's limit).
inline constexpr int32_t kDefaultFlowTraceMaxHops = 30;

// Trace route: how long each probe waits for its answer, and what the probes are. ICMP echo is
// the trace of old; UDP and TCP probe `port` (0: the kind's default) from `flows` fixed source
// ports, each hop once per flow.
struct TraceOptions {
    int32_t receiveTimeout = kTraceReceiveTimeoutMs;
    AddressFamilyChoice family = AddressFamilyChoice::PreferIPv4;
    // Each hop's network after its address; off by default, so the lines stay as they were.
    bool asnLookups = false;
    AsnLookupSettings asn;
    ProbeKind kind = ProbeKind::IcmpEcho;
    uint16_t port = 0;
    int flows = 1; // 1..kMostFlows
    int32_t maxHops = kDefaultFlowTraceMaxHops;
};

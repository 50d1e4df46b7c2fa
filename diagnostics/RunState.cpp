/*
 * Holds the run's shared state as namespace-wide variables in sdMainUnit: scan flags, timeouts,
 * whois fields and the host-ping counters the reply handler updates.
 */
#include "RunState.h"

#include "Settings.h"
#include "WhoisSettings.h"

namespace sdMainUnit {

bool AbortRequested = false;
bool ResolveNames = false;
int32_t FirstOctet = 0;
int32_t LastOctet = 0;
int32_t HostPingTimeout = 0;
int32_t ScanPingTimeout = 0;
std::string WhoisServer;
std::string WhoisQuery;
std::string ResolvedAddress;
bool ScanMode = false;
bool WholeSubnet = false;
int32_t ShownPacketSize = 0;
int32_t EchoCount = 0;
int32_t ReplyCount = 0;
int32_t MinRoundTrip = 0;
int32_t MaxRoundTrip = 0;
int32_t TotalRoundTrip = 0;
int32_t ScanReplyCount = 0;
bool FastScan = false;
int32_t FastScanPaceMs = 0;
bool RawSocketFailureExplained = false;

// Zeroes or empties every variable, the counters and RawSocketFailureExplained included.
void ClearRunState() {
    AbortRequested = ResolveNames = ScanMode = WholeSubnet = false;
    RawSocketFailureExplained = false;
    FirstOctet = LastOctet = HostPingTimeout = ScanPingTimeout = 0;
    WhoisServer.clear();
    WhoisQuery.clear();
    ResolvedAddress.clear();
    ShownPacketSize = EchoCount = ReplyCount = 0;
    MinRoundTrip = MaxRoundTrip = TotalRoundTrip = ScanReplyCount = 0;
    FastScan = false;
    FastScanPaceMs = 0;
}

// Sets only the option defaults (range 1 to 254, timeouts 5000 and 300 ms, whois server and
// query); counters, ScanMode, WholeSubnet, ShownPacketSize, ResolvedAddress and
// RawSocketFailureExplained keep their values, and only ClearRunState resets those.
void SetStartValues() {
    AbortRequested = false;
    ResolveNames = false;
    FastScan = false;
    FastScanPaceMs = kDefaultFastScanPaceMs;
    FirstOctet = 1;
    LastOctet = 254;
    HostPingTimeout = 5000;
    ScanPingTimeout = 300;
    WhoisServer = AsiaPacificRegistryServer;
    WhoisQuery = DefaultWhoisQuery;
}

} // namespace sdMainUnit

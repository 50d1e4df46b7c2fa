#pragma once

#include <cstdint>
#include <string>

// The run state the window's commands share. Every value is zero, false or empty until
// the main window's creation handler sets the start values; nothing here is ever saved.
namespace sdMainUnit {

extern bool AbortRequested;
extern bool ResolveNames;
extern int32_t FirstOctet;
extern int32_t LastOctet;
extern int32_t HostPingTimeout;
extern int32_t ScanPingTimeout;
extern std::string WhoisServer;
extern std::string WhoisQuery;
extern std::string ResolvedAddress;
extern bool ScanMode;
extern bool WholeSubnet;
extern int32_t ShownPacketSize;
extern int32_t EchoCount;
extern int32_t ReplyCount;
extern int32_t MinRoundTrip;
extern int32_t MaxRoundTrip;
extern int32_t TotalRoundTrip;
extern int32_t ScanReplyCount;
// The fast scan switch (Options > IP Scanning... > Fast scan) and its time between requests.
extern bool FastScan;
extern int32_t FastScanPaceMs;
inline constexpr int32_t kDefaultFastScanPaceMs = 10;
// Set once the run's first failure to get a raw socket has been explained in a message box.
extern bool RawSocketFailureExplained;

// Back to all zero (the state before the window exists); tests use it between cases.
void ClearRunState();

// The start values every run begins from (the window's creation handler, the console):
// no abort, no name lookups, the whole range, the default timeouts, the fast scan off at
// its default pace, the address-query WHOIS server and the default WHOIS query.
void SetStartValues();

} // namespace sdMainUnit

#pragma once

#include "CommandFailure.h"
#include "IpAddress.h"

#include <cstdint>
#include <optional>
#include <string>

class CommandHost;
struct PingOptions;

// The addresses a range scan pings: those of the IPv4 network from firstOctet up to lastOctet.
struct ScanRange {
    IpAddress network; // its first three octets, the last 0
    int32_t firstOctet = 1;
    int32_t lastOctet = 254;

    // The network's address with the given last octet.
    IpAddress At(int32_t octet) const;
    // The first three octets and their dots, as the lines show them.
    std::string Prefix() const;
};

// What a range scan leaves behind.
struct ScanSummary {
    int32_t listed = 0;      // addresses that answered in time
    std::string lastAddress; // the address pinged last (empty when none was)
    bool stopped = false;    // Esc ended it early
};

// A non-empty range tail that is a number from 1 to 254 is the range's last octet. Otherwise
// the error box, and nothing.
// True when a range may start from `hostPart`; otherwise shows the input error box that says
// ranges are IPv4 only (an IPv6 address, or IPv6 asked for) and gives false.
bool RangeFamilyAllowed(CommandHost& host, const std::string& hostPart, AddressFamilyChoice family);

std::optional<int32_t> CheckRangeTail(CommandHost& host, const std::string& tail);

// The range in the network of the IPv4 `address`: from its own last octet, or from 1 for the
// whole range, up to `lastOctet`. Nothing after the order error box, when nothing must be
// pinged.
std::optional<ScanRange> PrepareScanRange(CommandHost& host, const IpAddress& address,
                                          bool wholeSubnet, int32_t lastOctet);
// Reports the scan's start: the range's first and last address.
void ReportScanStart(CommandHost& host, const ScanRange& range);
// Reports the scan's end after `lastAddress`, stopped when Esc was pressed; the stop request
// is cleared afterwards. True when it was stopped.
bool ReportScanEnd(CommandHost& host, const std::string& lastAddress, int32_t listed);

// Pings the range one address at a time, one echo each with options.scanPingTimeout, and
// writes the header, the listing and the closing or stop lines. Esc stops it after the
// current address.
ScanSummary RunRangeScan(const ScanRange& range, const PingOptions& options, CommandHost& host);

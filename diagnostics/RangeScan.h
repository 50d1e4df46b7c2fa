#pragma once

#include <string>

class CommandHost;

// Caption of the range input error boxes.
inline constexpr char kRangeInputErrorCaption[] = "Sondrel Input Error";

// Checks a non-empty range tail and, when it is a number from 1 to 254, makes it the run
// state's LastOctet. Otherwise shows the error box and returns false, LastOctet unchanged.
bool CheckRangeTail(CommandHost& host, const std::string& tail);

// Steps every scan shares. PrepareScanRange works out the prefix (the first three octets
// and their dots) and FirstOctet from the window client's Host, and puts ScanPingTimeout
// into the client; false after the order error box, when nothing must be pinged.
bool PrepareScanRange(CommandHost& host, std::string& prefix);
// An empty line, the header, an empty line.
void AppendScanHeader(CommandHost& host, const std::string& prefix);
// An empty line, then the closing line, or the two stop lines naming the address pinged last
// when Esc was pressed; AbortRequested is false afterwards.
void AppendScanEnd(CommandHost& host, const std::string& lastAddress);

// Pings FirstOctet..LastOctet in the network of the window client's Host, one echo each
// with ScanPingTimeout, and writes the header, the listing (by ICMPReply) and the closing
// or stop lines. Esc (AbortRequested) stops it after the current address.
void RunRangeScan(CommandHost& host);

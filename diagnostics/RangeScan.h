#pragma once

#include <string>

class CommandHost;

// Caption of the range input error boxes.
inline constexpr char kRangeInputErrorCaption[] = "Sondrel Input Error";

// Checks a non-empty range tail and, when it is a number from 1 to 254, makes it the run
// state's LastOctet. Otherwise shows the error box and returns false, LastOctet unchanged.
bool CheckRangeTail(CommandHost& host, const std::string& tail);

// Pings FirstOctet..LastOctet in the network of the window client's Host, one echo each
// with ScanPingTimeout, and writes the header, the listing (by ICMPReply) and the closing
// or stop lines. Esc (AbortRequested) stops it after the current address.
void RunRangeScan(CommandHost& host);

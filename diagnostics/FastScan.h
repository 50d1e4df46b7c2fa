#pragma once

class CommandHost;

// The range scan with many requests in flight: the same range, checks, header, listing
// (by the client's OnReply, so the window's ICMPReply), stop and closing lines as
// RunRangeScan, in address order, but the requests go out FastScanPaceMs apart over one raw
// socket and each address settles on its answer or its own ScanPingTimeout. Esc stops the
// sending; the requests already out are finished first, as the plain scan finishes the
// address it is pinging.
void RunFastScan(CommandHost& host);

#pragma once

#include "RangeScan.h"

// The range scan with many requests in flight: the same header, listing, stop and closing
// lines as RunRangeScan, in address order, but the requests go out options.fastScanPaceMs
// apart over one raw socket and each address settles on its answer or its own
// options.scanPingTimeout. Esc stops the sending; the requests already out are finished
// first, as the plain scan finishes the address it is pinging.
ScanSummary RunFastScan(const ScanRange& range, const PingOptions& options, CommandHost& host);

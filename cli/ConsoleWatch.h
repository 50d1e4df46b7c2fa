#pragma once

#include "IpAddress.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "AsnResolver.h"
#include "ConsoleMain.h"
#include "ProbeTransport.h"

class RouteTable;

struct ConsoleWatchOptions {
    enum class Format { Text, Json, Csv };
    uint64_t count = 0; // rounds; 0 until Ctrl-C
    int intervalMs = 1000;
    int maxHops = 30; // 1..255
    int probeTimeoutMs = 3000;
    bool report = false;
    Format format = Format::Text;
    AddressFamilyChoice family = AddressFamilyChoice::PreferIPv4; // -4, -6
    bool asn = false; // --asn: each hop's network in every format
    AsnLookupSettings asnSettings;
    ProbeKind kind = ProbeKind::IcmpEcho; // --udp, --tcp
    uint16_t port = 0;                    // 0: the kind's default
    int flows = 1;
    // Called after each round is written with the table it was read from (tests: what it
    // keeps).
    std::function<void(const RouteTable&)> afterRound;
};

// sondrel-cli watch: probes every hop to `typed` round after round. Without `report`, one
// line (or JSON object, or CSV records) per round as it settles; at the end, or at Ctrl-C,
// the report of every hop. Exit status: 0 when the target answered, 1 when not, 2 for an
// unknown host.
int RunConsoleWatch(const std::string& typed, const ConsoleWatchOptions& options, std::ostream& out,
                    std::ostream& err);

#pragma once

#include <string>

#include "IpAddress.h"

// Where a server listens, as typed: "ADDR:PORT", "[IPv6]:PORT" or "PORT" alone (on the
// default address). The address is numeric (a name would be looked up on every start, and
// "localhost" may not be loopback): a dotted quad or IPv6 text, which goes in brackets. Port 0
// lets the system choose.
struct ListenRead {
    enum class Fault {
        None,
        Shape,           // "[" without "]:PORT"
        UnbracketedIPv6, // IPv6 text before the port, or with no port, without its brackets
        Port,            // no port from 0 to 65535
        NotNumeric,      // the address is not an address (a name, say)
    };
    Fault fault = Fault::None;
    IpAddress address;       // with its port; set when there is no fault
    std::string addressText; // the address as typed (for a refusal's words)
};

ListenRead ReadListenAddress(const std::string& text, const IpAddress& defaultAddress);

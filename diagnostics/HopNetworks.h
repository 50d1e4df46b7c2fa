#pragma once

#include <map>
#include <optional>
#include <string>

#include "AsnResolver.h"
#include "CommandOptions.h"
#include "ProbeLoop.h"

class CommandHost;
struct CommandResult;

// Each hop's network for a trace with the AS lookups on, asked as soon as the hop's address is
// known, so that the lookup runs while the hop's other probes are out. The resolver's
// descriptor is one more thing the trace's loop waits on.
class HopNetworks {
public:
    HopNetworks(const TraceOptions& options, ProbeLoop& loop);
    ~HopNetworks();
    HopNetworks(const HopNetworks&) = delete;
    HopNetworks& operator=(const HopNetworks&) = delete;

    void Ask(const std::string& address);
    // Fills the result's AS fields for `address` (none: only that they were looked up),
    // waiting for the answer through the loop, and returns what the line shows after the
    // address (" [AS64500 NAME]", or nothing).
    std::string Fill(const std::string& address, CommandResult& r, CommandHost& host);

private:
    AsnInfo Wait(const std::string& address, CommandHost& host);
    void Take();

    ProbeLoop& loop_;
    std::optional<AsnResolver> resolver_;
    std::map<std::string, AsnInfo> known_;
};

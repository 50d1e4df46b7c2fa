#pragma once

#include <cstdint>
#include <string>

class CommandHost;
struct PingOptions;
struct Target;

// What one run of the Ping command leaves behind, for the front end to keep or report.
struct PingSummary {
    enum class Outcome {
        InputError,  // a refused range: its box was shown, nothing was pinged
        UnknownHost, // the "Unknown host" lines were written
        HostPing,
        Scan,
    };
    Outcome outcome = Outcome::InputError;
    // The address pinged; for a scan the address pinged last; for an unknown host the host
    // part as the lines name it.
    std::string address;
    int32_t echoes = 0;  // host ping: echoes sent
    int32_t replies = 0; // host ping: answers counted
    int32_t listed = 0;  // scan: addresses that answered
    // The end of a range whose input names none, from now on (see PingOptions::lastOctet).
    int32_t lastOctet = 254;

    bool Answered() const { return (outcome == Outcome::Scan ? listed : replies) > 0; }
};

// The Ping command: what `input` holds (a host, a range, or a whole range, after trimming)
// decides between a host ping, a range scan (the fast one when the options ask for it) and
// the lines that say the host is unknown.
PingSummary RunPingCommand(const std::string& input, const PingOptions& options, CommandHost& host);
// The same for input already read (ReadTarget, trimmed).
PingSummary RunPingCommand(Target target, const PingOptions& options, CommandHost& host);

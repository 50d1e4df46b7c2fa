#pragma once

#include <string>

#include "CommandOptions.h"
#include "Settings.h"
#include "WhoisCommand.h"

// What the main window keeps between its commands: the options it hands to each (its
// timeouts and menu checks among them) and what the last command leaves for the next (the
// range's end, the last WHOIS query and server). A value of the window's; nothing is saved.
// A new one holds the start values: no name lookups, the whole range, the default timeouts,
// the fast scan off at its default pace, the address-query WHOIS server and the default
// WHOIS query.
struct WindowRunState {
    PingOptions ping;
    TraceOptions trace;
    WhoisOptions whois{.maxShownLines = WhoisWindowMaxLines,
                       .maxShownLineBytes = WhoisWindowMaxLineBytes};
    std::string whoisQuery = DefaultWhoisQuery;
    std::string whoisServer = AsiaPacificRegistryServer;
};

#pragma once

#include <string>

#include "CommandOptions.h"
#include "RdapCommand.h"
#include "Settings.h"
#include "WhoisCommand.h"

// What the main window keeps between its commands: the options it hands to each (its
// timeouts and menu checks among them) and what the last command leaves for the next (the
// range's end, the last WHOIS query and server, the last RDAP query). A value of the window's;
// nothing is saved. A new one holds the start values: no name lookups, the whole range, the default
// timeouts, the fast scan off at its default pace, the address-query WHOIS server and the default
// WHOIS query. The trace's options carry the AS lookups' switch and zones (off, the usual zones),
// which the Watch Route windows opened from here take too.
struct WindowRunState {
    PingOptions ping;
    TraceOptions trace;
    WhoisOptions whois{.maxShownLines = WhoisWindowMaxLines,
                       .maxShownLineBytes = WhoisWindowMaxLineBytes};
    std::string whoisQuery = DefaultWhoisQuery;
    std::string whoisServer = AsiaPacificRegistryServer;
    // The RDAP lookup's settings (the environment may name another bootstrap base and an
    // extra CA) and the last query, proposed by the next prompt.
    RdapOptions rdap = RdapOptionsFromEnvironment();
    std::string rdapQuery = DefaultWhoisQuery;
};

#pragma once

#include <cstdint>
#include <string>

// What an RDAP query asks about, as the bootstrap files sort the registries.
enum class RdapQueryKind { Domain, IPv4, IPv6, AutNum };

struct RdapQuery {
    RdapQueryKind kind = RdapQueryKind::Domain;
    // Domain: the name in ASCII (A-labels), lower case, without a final dot. IPv4, IPv6: the
    // address in its canonical text, with "/length" for a prefix (host bits cleared).
    // AutNum: the number in decimal.
    std::string text;
    // IPv4, IPv6: the address's bytes (4 or 16) and the prefix length (32 or 128 for an
    // address).
    std::string addressBytes;
    int prefixLength = 0;
    uint32_t asNumber = 0;

    // The object's path below a service's base URL: "domain/...", "ip/...", "autnum/...".
    std::string Path() const;
    // How the lines name the object: the domain, the address or prefix, or "AS64500".
    std::string Label() const;
};

// Reads what the user typed, after the same normalising as the WHOIS query (trimmed, one line,
// a scheme and one "www." cut): a domain name (internationalised names to their ASCII form; a
// path after the name is cut), an IPv4 or IPv6 address or prefix, or an AS number ("AS64500"
// or "64500"). Throws RdapInputError with a line for the user when it is none of them.
RdapQuery ParseRdapQuery(const std::string& typed);

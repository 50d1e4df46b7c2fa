#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "RdapQuery.h"

// The bootstrap file (RFC 9224) that lists the services for a kind of query: "dns.json",
// "ipv4.json", "ipv6.json" or "asn.json".
std::string BootstrapFileName(RdapQueryKind kind);

// The base URLs of the service registered for `query` in the bootstrap file `registry` (the
// longest matching domain suffix, the longest prefix holding the address or prefix, the AS
// range holding the number), HTTPS ones only, each ending in "/". Empty when no entry fits;
// entries of the wrong shape are skipped. One pass over the file; `stop` is read every few
// thousand entries, and RdapStopped thrown when it says so.
std::vector<std::string> FindRdapServices(const nlohmann::json& registry, const RdapQuery& query,
                                          const std::function<bool()>& stop = {});

// How the "no service" line names what was asked: ".example" for a domain (its top-level
// label), the address or prefix, "AS64500".
std::string UnregisteredLabel(const RdapQuery& query);

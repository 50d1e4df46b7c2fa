#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RdapSettings.h"

class CommandHost;

// How an RDAP lookup finds and asks its servers.
struct RdapOptions {
    std::string bootstrapBaseUrl = RdapBootstrapBaseUrl;
    // A CA file trusted beside the system's store (the lab's own CA); empty for none.
    std::string extraCaFile;
    // Where the bootstrap files are cached; empty for the user's cache folder.
    std::string cacheDirectory;
    int64_t bootstrapMaxAgeSeconds = RdapBootstrapMaxAgeSeconds;
    int32_t connectTimeoutMs = RdapConnectTimeoutMs;
    int32_t answerTimeoutMs = RdapAnswerTimeoutMs;
    size_t maxAnswerBytes = RdapMaxAnswerBytes;
    long maxRedirects = RdapMaxRedirects;
    int maxJsonDepth = RdapMaxJsonDepth;
};

// The defaults, with what the environment sets: SONDREL_RDAP_BOOTSTRAP (the bootstrap base URL)
// and SONDREL_RDAP_CA_FILE (the extra CA file).
RdapOptions RdapOptionsFromEnvironment();

// What an RDAP lookup leaves behind.
struct RdapSummary {
    std::string query;       // as typed, normalised as the WHOIS query is
    bool inputError = false; // it was nothing RDAP can be asked about
    bool notFound = false;   // the registry answered that the object does not exist
    // The documents shown, by the URL each came from (registry first).
    std::vector<std::string> shownUrls;
    bool Shown() const { return !shownUrls.empty(); }
};

// Reads the query, finds its service in the bootstrap files (cached; refreshed when stale),
// fetches the object and, for a domain, the registrar's answer the registry links to, and
// appends each answer as a block with the caret on its first line. Every failure is one line.
RdapSummary RunRdapLookup(const std::string& typed, const RdapOptions& options, CommandHost& host);

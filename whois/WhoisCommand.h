#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "WhoisSettings.h"

class CommandHost;

// How a WHOIS query reaches its server.
struct WhoisOptions {
    uint16_t port = WhoisPort;
    int32_t connectTimeout = WhoisConnectTimeoutMs;
    int32_t readTimeout = WhoisReadTimeoutMs;
    size_t maxReadBytes = WhoisMaxAnswerBytes;
    // What is shown of the answer, 0 for all: its first lines, and of each line its first
    // bytes (whole UTF-8 characters); a note says what was cut.
    size_t maxShownLines = 0;
    size_t maxShownLineBytes = 0;
};

// What a WHOIS query leaves behind.
struct WhoisSummary {
    std::string query;     // as sent (normalised; for the European registry, the address)
    std::string server;    // the server chosen for it
    bool answered = false; // the server's answer (possibly empty) was shown
};

// Normalises `typed`, chooses the WHOIS server for it, queries it over TCP and appends the
// answer as one block with the caret on its first line, or the failure's message as lines.
WhoisSummary RunWhoisQuery(const std::string& typed, const WhoisOptions& options,
                           CommandHost& host);

// The web WHOIS page for `query`, exactly as typed.
std::string WebWhoisUrl(const std::string& query);

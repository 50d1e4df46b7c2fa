#pragma once

#include <array>
#include <string>
#include <vector>

// Which WHOIS server is asked about a domain name: chosen by its top-level domain alone.

// The top-level domains with a server of their own; the position selects the server.
// Position 0 is the empty text (a name ending with a dot, or no name at all).
extern const std::array<std::string, 17> TopLevelDomains;

// Position of the first entry equal to Text (same bytes, case counts), or -1.
int IndexOfText(const std::string& Text, const std::vector<std::string>& Texts);
int IndexOfText(const std::string& Text, const std::array<std::string, 17>& Texts);

// The WHOIS host for Domain (any letter case; nothing is trimmed), or the empty text when
// its top-level domain is empty.
std::string WhoisServerForDomain(const std::string& Domain);

#pragma once

#include <cstddef>
#include <cstdint>

// Every value the RDAP lookup fixes when the program is built, in one place.

// Where the four bootstrap files (dns.json, ipv4.json, ipv6.json, asn.json) are fetched from:
// IANA's registry of RDAP services. The environment's SONDREL_RDAP_BOOTSTRAP replaces it.
inline constexpr const char* RdapBootstrapBaseUrl = "https://data.iana.org/rdap/";

// A cached bootstrap file is asked again once it is this old. IANA changes them a few times a
// month; a day keeps new registries within reach without asking at every lookup.
inline constexpr int64_t RdapBootstrapMaxAgeSeconds = 24 * 60 * 60;

// Bounds a server cannot break: connecting (TLS included), the whole answer, its size, the
// redirects followed and how deep its JSON may nest. Real answers come in a second, are a few
// kilobytes and nest less than ten levels.
inline constexpr int32_t RdapConnectTimeoutMs = 15000;
inline constexpr int32_t RdapAnswerTimeoutMs = 60000;
inline constexpr size_t RdapMaxAnswerBytes = 8u * 1024u * 1024u;
inline constexpr long RdapMaxRedirects = 5;
inline constexpr int RdapMaxJsonDepth = 64;
// The most an answer's parsed tree may take (RdapJson.h estimates it before parsing). A real
// answer's tree is a few times its text; an answer within the size bound made of empty arrays
// would take some thirty times its size, and is refused instead.
inline constexpr size_t RdapMaxJsonTreeBytes = 40u * 1024u * 1024u;

// The first RDAP prompt proposes the same domain as the WHOIS one: DefaultWhoisQuery.

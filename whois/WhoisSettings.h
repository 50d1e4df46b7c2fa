#pragma once

#include <cstddef>
#include <cstdint>

// Every value the WHOIS commands fix when the program is built, in one place.

// Registry servers, by the top-level domain of the name asked about.
inline constexpr const char* GenericRegistryServer = "whois.verisign-grs.com";
inline constexpr const char* CanadaRegistryServer = "whois.cira.ca";
inline constexpr const char* JapanRegistryServer = "whois.jprs.jp";
inline constexpr const char* RussiaRegistryServer = "whois.tcinet.ru";
inline constexpr const char* AustraliaRegistryServer = "whois.auda.org.au";
inline constexpr const char* ThailandRegistryServer = "whois.thnic.co.th";
// The regional Internet registries: Europe answers for names under uk, the Asia-Pacific
// registry for address queries (and is the WHOIS server at start-up).
inline constexpr const char* EuropeRegistryServer = "whois.ripe.net";
inline constexpr const char* AsiaPacificRegistryServer = "whois.apnic.net";
// Followed by a top-level domain, names the WHOIS host of that domain's registry.
inline constexpr const char* CountryServerPrefix = "whois.nic.";

// The client's host until a command sets one. IANA's server knows every top-level domain
// and refers onwards, so it is the one sensible server when nothing better is known.
inline constexpr const char* DefaultWhoisHost = "whois.iana.org";
// The web WHOIS page: "http://" WebWhoisHost "/whois.html?zone=" and the query. InterNIC's
// WHOIS page, run for the domain name system as a whole rather than one registrar.
inline constexpr const char* WebWhoisHost = "www.internic.net";

inline constexpr uint16_t WhoisPort = 43;

// A connection attempt gives up after this long ("Connect timed out.").
inline constexpr int32_t WhoisConnectTimeoutMs = 120000;
// Reading gives up this long after the query was sent, keeping what arrived: a server that
// neither sends nor closes must not keep the window busy for ever. Real servers answer within
// seconds; a minute leaves room for slow ones and for rate limits that hold an answer back.
inline constexpr int32_t WhoisReadTimeoutMs = 60000;
// Reading stops past this many bytes, keeping what arrived: real answers stay below 1 MB,
// so only a server that sends without end reaches it.
inline constexpr size_t WhoisMaxAnswerBytes = 16u * 1024u * 1024u;
// What the window shows of an answer: a text document costs far more per line and per
// character than the bytes themselves (about 15 bytes for an empty line, and some 45 bytes a
// character for a long line once laid out), so a server that sends line ends without end, or
// one endless line, could make it hold many times the answer. Real answers have a few
// thousand lines of under 200 characters; lines far longer than the socket layer's 16384 are
// still shown whole. The console writes every line as it is read.
inline constexpr size_t WhoisWindowMaxLines = 1u << 20;
inline constexpr size_t WhoisWindowMaxLineBytes = 256u * 1024u;

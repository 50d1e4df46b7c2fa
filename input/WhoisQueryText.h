#pragma once

#include <string>

// S without its leading and trailing bytes of code 32 or less.
std::string TrimLowBytes(const std::string& S);

// The query text the WHOIS command sends (the RDAP lookup reads what typed text asks about the
// same way): lower-cased ("A" to "Z" only), trimmed (bytes of
// code 32 or less), cut at a CR or LF inside it and trimmed again, then without a leading scheme
// such as "http://" and, after that, without a leading "www.". A scheme or "www." further in stays
// where it is. An IPv6 address in brackets loses its brackets.
std::string NormaliseWhoisQuery(const std::string& S);

// True for an IPv6 address in its text form (no brackets, no zone index): a query that goes
// where a dotted quad goes.
bool IsIPv6Address(const std::string& S);

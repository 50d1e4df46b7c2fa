#pragma once

#include <string>

#include "IpAddress.h"

// What a command's host text stands for, read once at its front: an address of either family
// (its literal), a name to be resolved once, or an IPv4 range in the Ping input's forms
//   host          no "..."               host part = the whole text
//   range         "..." but not "...."   host part before the first "...", tail after it
//   whole range   "...."                 host part before the first "....", tail after it
// From here on the address travels as an IpAddress; text is made only where a line is written.
struct Target {
    enum class Form { Host, Range, WholeRange };
    Form form = Form::Host;
    std::string hostPart;  // as typed
    std::string rangeTail; // after the range's dots
    // The host part is IPv6 text (an IPv4-mapped one included, which reads as IPv4).
    bool spelledAsIPv6 = false;
    // The address: the literal at once, a name's once ResolveTarget found it; unset else.
    IpAddress address;
    // Socket error number of the lookup that failed (0 while none did).
    int error = 0;

    bool IsRange() const { return form != Form::Host; }
    bool Resolved() const { return address.IsSet(); }
};

// Splits the text by its form and reads the host part's literal (IPv6 text, or an IPv4 address
// in the resolver's numeric forms); no resolver is asked.
Target ReadTarget(const std::string& text);

// The whole text as a host (the commands that take no range), its literal read as above.
Target ReadHostTarget(const std::string& text);

// The host part looked up once, for the families the choice allows (see ResolveHostAddress):
// a literal of another family is refused. 0 on success (the address is set), else the socket
// error number, which is kept in the target too. A lookup whose wait raised has failed.
int ResolveTarget(Target& target, AddressFamilyChoice choice);

// The address a host text stands for, for a caller that holds no Target: a literal as it is
// (IPv6 text, a dotted quad and the resolver's other numeric IPv4 forms), else one lookup of
// the name (see LookUpHostName). 0 on success, else a socket error number (WSAHOST_NOT_FOUND
// for no such name or a literal of a family the choice refuses).
int ResolveHostAddress(const std::string& host, AddressFamilyChoice choice, IpAddress& address);

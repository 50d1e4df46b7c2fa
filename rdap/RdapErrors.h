#pragma once

#include "Exception.h"

// Each failure of an RDAP lookup is one line for the user, its message.

// What was typed is not something RDAP can be asked about.
class RdapInputError : public Exception {
public:
    using Exception::Exception;
};

// No answer to show: the network, TLS, HTTP status, size, time or JSON failed.
class RdapFetchError : public Exception {
public:
    using Exception::Exception;
};

// The user stopped the lookup (Esc, Ctrl-C).
class RdapStopped : public Exception {
public:
    RdapStopped() : Exception("The RDAP lookup was stopped.") {}
};

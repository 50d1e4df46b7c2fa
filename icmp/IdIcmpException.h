#pragma once

#include "IdException.h"

// A datagram the ICMP client cannot take as a reply (too short, or not an echo reply where one
// was due). Callers of the client catch it beside the socket layer's failures.
class EIdIcmpException : public EIdException {
public:
    using EIdException::EIdException;
};

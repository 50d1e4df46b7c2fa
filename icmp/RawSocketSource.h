#pragma once

#include "RawSocketFailure.h"

// Opens socket(AF_INET, SOCK_RAW, protocol). Returns the descriptor, or -1 with errno set and,
// when `why` is given, the reason in it. A process without the right to raw sockets gets ICMP
// sockets from sondrel-icmp-helper (RawSocketHelperClient); a missing or failing helper
// leaves -1 with EACCES or EPERM.
int OpenRawSocket(int protocol, RawSocketFailure* why = nullptr);

#include "RawSocketSource.h"

#include <netinet/in.h>
#include <sys/socket.h>

int OpenRawSocket(int protocol) { return ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol); }

#include "IdSocketHandle.h"

#include <unistd.h>

void TIdSocketHandle::CloseSocket() {
    if (fd_ < 0)
        return;
    const int fd = fd_;
    fd_ = -1;
    // No shutdown first: a raw socket is never connected, so shutting its send side down
    // only fails (ENOTCONN) and costs a call on every echo.
    ::close(fd);
}

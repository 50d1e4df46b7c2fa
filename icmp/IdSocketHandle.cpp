#include "IdSocketHandle.h"

#include <sys/socket.h>
#include <unistd.h>

void TIdSocketHandle::CloseSocket() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

#include "ReadableWait.h"

#include <poll.h>

// One poll; a failed one (an interrupted call, a closed descriptor) counts as nothing found.
bool WaitReadable(int fd, int32_t timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs) == 1 &&
           (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

#include "HeapSettings.h"

#include <malloc.h>

void UseOwnPagesForLargeBlocks() {
    // The C library's own default, fixed: setting it ends the library's raising of it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

#pragma once

#include <cstdint>

// The operating system's id of this process. Read once and kept (a child made by fork reads
// its own again), so that every echo request does not cost a system call.
uint32_t GetCurrentProcessId();

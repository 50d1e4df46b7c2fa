#pragma once

#include <sys/resource.h>
#include <sys/types.h>

// CPU time (user + system) for the echo benchmarks.

// Seconds in a usage record.
double CpuSeconds(const rusage& usage);
// Seconds used so far by RUSAGE_SELF or by the children waited for (RUSAGE_CHILDREN).
double CpuSeconds(int who);
// Seconds another process has used so far, from its CPU-time clock (or /proc/<pid>/stat); 0
// when neither can be read.
double ProcessCpuSeconds(pid_t pid);

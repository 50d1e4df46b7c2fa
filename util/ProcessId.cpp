/*
 * Caches getpid in an atomic where zero means not yet read.
 */
#include "ProcessId.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<pid_t> g_pid{0};

void ForgetInChild() {
    g_pid.store(0, std::memory_order_relaxed);
}

} // namespace

uint32_t GetCurrentProcessId() {
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        // Static, so the fork handler that resets zero in the child registers only once.
        static const bool registered = pthread_atfork(nullptr, nullptr, ForgetInChild) == 0;
        (void)registered;
        pid = ::getpid();
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return uint32_t(pid);
}

#include "ConsoleInterrupt.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_interrupted = 0;
// Made once and kept for the process's life: the handler may write to it at any moment.
int g_wake = -1;

void OnInterrupt(int) {
    g_interrupted = 1;
    if (g_wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wake, &one, sizeof one);
    }
}

} // namespace

void InstallConsoleInterrupt() {
    if (g_wake < 0)
        g_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress returns at once and the command sees the flag.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

bool ConsoleInterruptRequested() {
    return g_interrupted != 0;
}

int ConsoleInterruptDescriptor() {
    return g_wake;
}

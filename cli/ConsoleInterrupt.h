#pragma once

// Ctrl-C for the console front end. The first SIGINT only sets a flag, which the command
// reads where the window reads Esc; the handler is then the default again, so a second
// Ctrl-C ends a command that does not stop (a host ping always sends its four echoes).
void InstallConsoleInterrupt();
bool ConsoleInterruptRequested();
// An eventfd the first Ctrl-C makes readable (and leaves so), for a loop to wake on; -1
// before InstallConsoleInterrupt.
int ConsoleInterruptDescriptor();

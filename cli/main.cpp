// sondrel-cli: the window's commands for scripts and terminals.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ConsoleInterrupt.h"
#include "ConsoleMain.h"
#include "TerminalText.h"

int main(int argc, char** argv) {
    InstallConsoleInterrupt();
    // Ctrl-C is read between the commands' steps, where the window reads Esc.
    const ConsoleTerminals terminals{::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1};
    try {
        return RunConsole(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                          terminals);
    } catch (const std::exception& e) {
        // What the window's default error report shows: the title, the message, a full stop.
        std::string message = e.what();
        if (message.empty() || message.back() != '.')
            message += '.';
        std::cerr << "Sondrel: " << (terminals.err ? VisibleOnTerminal(message) : message) << '\n';
        return kExitNoAnswer;
    }
}

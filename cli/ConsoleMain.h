#pragma once

#include <ostream>
#include <string>
#include <vector>

// Exit statuses of sondrel-cli.
inline constexpr int kExitAnswered = 0;   // something answered, or the query succeeded
inline constexpr int kExitNoAnswer = 1;   // nothing answered
inline constexpr int kExitUsageError = 2; // a usage or input error

// Which of the two streams is a terminal: there, text a server sent is shown with its control
// characters made visible; a pipe or a file gets the bytes unchanged.
struct ConsoleTerminals {
    bool out = false;
    bool err = false;
};

// Runs one command of sondrel-cli (`args` without the program name) and returns the exit
// status. Pane lines (or JSON results) go to `out`, message boxes and usage texts to `err`.
int RunConsole(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               ConsoleTerminals terminals = {});

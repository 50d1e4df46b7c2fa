#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// Runs `argv` (the program's path first) with its standard output on a pseudo-terminal or a
// pipe, and returns everything it wrote there; a silence of `quietMs` ends the reading.
inline std::string ProgramOutput(std::vector<std::string> argv, bool terminal,
                                 int quietMs = 20000) {
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    int master = -1, out[2] = {-1, -1};
    pid_t child;
    if (terminal) {
        child = ::forkpty(&master, nullptr, nullptr, nullptr);
    } else {
        if (::pipe(out) != 0)
            return {};
        child = ::fork();
    }
    if (child == 0) {
        if (!terminal)
            ::dup2(out[1], 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const int from = terminal ? master : out[0];
    if (!terminal)
        ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (pollfd p{from, POLLIN, 0}; ::poll(&p, 1, quietMs) == 1;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO on a terminal whose other side has closed
        text.append(buffer, size_t(n));
    }
    ::close(from);
    ::waitpid(child, nullptr, 0);
    return text;
}

// Runs `command` (a shell command line of the test's own making) under the peak_rss tool and
// returns the peak resident memory in KiB it reports (-1 when it reports none); the command's
// exit status goes to `status`.
inline long PeakResidentKiB(const std::string& command, int& status) {
    FILE* run = ::popen(command.c_str(), "r");
    status = -1;
    long peak = -1;
    if (run == nullptr || std::fscanf(run, "%d %ld", &status, &peak) != 2)
        peak = -1;
    if (run != nullptr)
        ::pclose(run);
    return peak;
}

#pragma once

#include <string>

// Why no raw ICMP socket could be had, as far as the program can tell; carried from the
// socket source to the command that explains it to the user.
struct RawSocketFailure {
    enum class Kind {
        None,                // no failure recorded
        SocketError,         // the process's own socket() failed for another reason than rights
        HelperNotStarted,    // the helper could not be started (no such file, not executable)
        HelperEnded,         // the helper started but ended without answering
        HelperSilent,        // the helper did not answer in time
        HelperLacksRight,    // the helper runs but may not open raw sockets either
        HelperOnNosuidMount, // ... because its file system ignores file capabilities
        HelperRefused,       // the helper answered with another error
    };
    Kind kind = Kind::None;
    int error = 0;          // errno of the failure, where there is one
    std::string helperPath; // the helper's file, where it was involved
    // What was tried before the helper: the errno of a raw socket of the process's own and of
    // an ICMP datagram socket (0: not tried, as a run that had gone on to the helper already).
    int ownSocketError = 0;
    int datagramSocketError = 0;
};

#pragma once

#include <string>

// Caption of the range input error boxes.
inline constexpr char kRangeInputErrorCaption[] = "Sondrel Input Error";
// Caption of the box that says what a missing raw socket needs.
inline constexpr char kRawSocketAdviceCaption[] = "Sondrel";

// Why a command, or one step of it, gave no result: which command, what kind of failure and
// the text a person reads. Each front end decides how it shows (the window: pane lines or an
// error box; the console: the same lines, an error text in JSON mode, its exit status), so
// nothing need read a line back to learn why a command failed.
struct CommandFailure {
    enum class Command { Ping, Trace, Whois, Rdap };
    enum class Kind {
        UnknownHost,  // no address for the host; `message` is the host as typed or named
        InputRefused, // input the command cannot take (a range, an RDAP query)
        NoRawSocket,  // no raw socket could be had; `message` says how to get one
        NoAnswer,     // the server or service gave no answer; `message` may hold CR LF lines
        Stopped,      // the user stopped it before it had an answer
        StepFailed,   // one step failed, the command went on (a stale cache, a referral)
    };
    Command command = Command::Ping;
    Kind kind = Kind::NoAnswer;
    std::string message;

    // Shown as a modal error box rather than as pane lines.
    bool IsBox() const {
        return kind == Kind::NoRawSocket ||
               (kind == Kind::InputRefused && command == Command::Ping);
    }
    // The box's caption.
    const char* Caption() const {
        return kind == Kind::NoRawSocket ? kRawSocketAdviceCaption : kRangeInputErrorCaption;
    }
    // Ends the command as a usage error (the input was wrong), rather than as no answer.
    bool IsInputError() const { return kind == Kind::UnknownHost || kind == Kind::InputRefused; }
};

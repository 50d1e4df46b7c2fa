/*
 * Builds the message shown when pings cannot get a raw ICMP socket. AdviceText picks the cause and
 * remedy from the failure's kind, TriedLine adds the socket routes that failed first, and
 * GrantCapabilityCommand spells out the setcap command for the helper. ExplainEchoFailure rethrows
 * the exception in flight to sort it and reports only an EIdInvalidSocket, once per host.
 */
#include "RawSocketAdvice.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "CommandHost.h"
#include "IdException.h"

namespace {

std::string SetcapProgram() {
    // The first of the two that is executable; with neither, the command still names
    // /usr/sbin/setcap.
    for (const char* path : {"/usr/sbin/setcap", "/sbin/setcap"})
        if (::access(path, X_OK) == 0)
            return path;
    return "/usr/sbin/setcap";
}

std::string ShellQuoted(const std::string& text) {
    // Empty text is never plain, so it comes out as a quoted empty string.
    bool plain = !text.empty();
    for (const char c : text)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                          std::strchr("/._+-:,@%", c) != nullptr);
    if (plain)
        return text;
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ErrorText(int error) {
    // errno 0 has no description, so a fixed text is used.
    return error != 0 ? std::strerror(error) : "unknown error";
}

// Which ways to a socket were tried before the helper, and why each failed.
std::string TriedLine(const RawSocketFailure& f) {
    // No line when neither earlier route recorded an error; otherwise each failed one is listed,
    // ending with "then the helper."
    if (f.ownSocketError == 0 && f.datagramSocketError == 0)
        return {};
    std::string line = "\n\nTried: ";
    if (f.ownSocketError != 0)
        line += "a raw ICMP socket of its own (" + ErrorText(f.ownSocketError) + "), ";
    if (f.datagramSocketError != 0) {
        line += "an ICMP datagram socket (" + ErrorText(f.datagramSocketError);
        // EACCES is what an ICMP datagram socket gives when the user's group lies outside
        // net.ipv4.ping_group_range.
        if (f.datagramSocketError == EACCES)
            line += ": the system's net.ipv4.ping_group_range does not hold this user's group";
        line += "), ";
    }
    return line + "then the helper.";
}

std::string AdviceText(const RawSocketFailure& f) {
    using Kind = RawSocketFailure::Kind;
    const std::string need =
        "Pings need raw ICMP sockets, which this user may not open; the helper " + f.helperPath +
        " opens them for Sondrel. ";
    const std::string grant = "give the helper the capability for raw sockets, as root:\n\n  " +
                              GrantCapabilityCommand(f.helperPath);
    switch (f.kind) {
    case Kind::HelperNotStarted:
        return need + "It could not be started: " + ErrorText(f.error) +
               ".\n\nInstall the helper beside the program (a complete install or build puts it "
               "there), then " +
               grant;
    case Kind::HelperLacksRight:
        return need +
               "It may not open them either: it does not have its capability.\n\nTo "
               "fix it, " +
               grant;
    case Kind::HelperOnNosuidMount:
        return need +
               "It may not open them either: it lies on a file system mounted nosuid, which "
               "ignores its capability.\n\nInstall or build Sondrel on another file system, "
               "then " +
               grant;
    case Kind::HelperEnded:
        return need +
               "It ended without answering.\n\nCheck that it is the helper built with "
               "this program, then " +
               grant;
    case Kind::HelperSilent:
        return need + "It did not answer in time.\n\nEnd any stopped copy of it, or " + grant;
    case Kind::HelperRefused:
        return need + "It could not open one: " + ErrorText(f.error) + ".";
    case Kind::SocketError:
        return "Pings need raw ICMP sockets, and opening one failed: " + ErrorText(f.error) + ".";
    // None, and any kind the switch does not name, ends in the general line below.
    case Kind::None:
        break;
    }
    return "Pings need raw ICMP sockets, and none could be opened.";
}

} // namespace

std::string GrantCapabilityCommand(const std::string& helperPath) {
    return "sudo " + SetcapProgram() + " cap_net_raw+p " + ShellQuoted(helperPath);
}

std::string RawSocketAdvice(const RawSocketFailure& f) {
    return AdviceText(f) + TriedLine(f);
}

void ExplainEchoFailure(CommandHost& host) {
    try {
        // The bare throw rethrows the exception being handled, so this must run inside a catch
        // block; outside one it calls std::terminate.
        throw;
    } catch (const EIdInvalidSocket& e) {
        if (host.RawSocketFailureExplained)
            return;
        // Set before the report, so later raw-socket failures on this host return above without a
        // box.
        host.RawSocketFailureExplained = true;
        host.Report(CommandFailure{CommandFailure::Command::Ping, CommandFailure::Kind::NoRawSocket,
                                   RawSocketAdvice(e.Reason())});
    } catch (...) {
        // Any other failure: the lost echo's own line says it all.
    }
}

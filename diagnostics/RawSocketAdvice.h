#pragma once

#include <string>

#include "CommandFailure.h"
#include "RawSocketFailure.h"

class CommandHost;

// The command, for a root shell, that gives the helper its capability; the path is quoted
// for the shell where it needs to be.
std::string GrantCapabilityCommand(const std::string& helperPath);

// What failed and how to fix it, for the message box.
std::string RawSocketAdvice(const RawSocketFailure& failure);

// Call inside the catch block of a failed echo. The host's first failure to get a raw
// socket is explained in one message box; every other failure, and every later one, shows
// nothing (the command's own lines say the echo was lost).
void ExplainEchoFailure(CommandHost& host);

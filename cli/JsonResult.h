#pragma once

#include <ostream>
#include <string>

#include "CommandResult.h"

// One result as one line of JSON (the schema is in packaging/sondrel-cli.1).
std::string ResultToJson(const CommandResult& result);

// The same, written to `out` as it is made: a WHOIS answer's text goes out line by line, so
// that however large it is, it is never held again as one string.
void WriteResultJson(std::ostream& out, const CommandResult& result);

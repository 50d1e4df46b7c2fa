#pragma once

#include <ostream>
#include <string>

#include "CommandResult.h"

// One result as one line of JSON (the schema is in packaging/sondrel-cli.1).
std::string ResultToJson(const CommandResult& result);

// The same, written to `out` as it is made: a WHOIS answer's text goes out line by line and an
// RDAP document as its own text on one line, so that however large either is, it is never held
// again as one string or as a tree. For a `terminal`, the characters that would act rather
// than show (DEL, C1 controls, bidirectional controls, line and paragraph separators) are
// written as \uXXXX escapes; a pipe or a file gets the text's own bytes.
void WriteResultJson(std::ostream& out, const CommandResult& result, bool terminal = false);

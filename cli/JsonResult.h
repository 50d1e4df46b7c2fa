#pragma once

#include <string>

#include "CommandResult.h"

// One result as one line of JSON (the schema is in packaging/sondrel-cli.1).
std::string ResultToJson(const CommandResult& result);

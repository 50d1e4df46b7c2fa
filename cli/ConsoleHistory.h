#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// sondrel-cli history HOST [--since DURATION] [--until TIME] [--db FILE] [--json|--csv]: the
// monitor's kept samples of HOST, or its minute roll-ups for ranges longer than the samples
// are kept, as a table or in the export schema.

// True when `args` (without the program name) run the history command.
bool IsConsoleHistoryCommand(const std::vector<std::string>& args);

// Runs it; exit status 0 when rows were printed, 1 when there were none (or no history file of
// ours), 2 for a usage error.
int RunConsoleHistory(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

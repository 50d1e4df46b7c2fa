#pragma once

#include <ostream>
#include <string>
#include <vector>

// Whether the command line (without the program name) is `monitor`: its first word that is
// neither an option nor an option's value.
bool IsConsoleMonitorCommand(const std::vector<std::string>& args);

// sondrel-cli monitor HOST... [--interval S] [--count N] [--timeout MS] [--db FILE] [--json]
// [--quiet] [--metrics ADDR:PORT]: pings every host once per interval, a line (or a JSON object per
// host) per round and per change of state, the history kept in the store. Exit status: 0 when
// any host answered, 1 when none did, 2 for usage errors (no host could be resolved, a place
// the metrics cannot be served on).
int RunConsoleMonitor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

#pragma once

#include <string>
#include <vector>

#include "CommandReport.h"

// The results pane's lines for one report of a command, exactly as the window shows them;
// the console's text mode writes the same lines. A failure shown as a box has none, and so
// has a result whose lines its command writes itself (a hop, a WHOIS or RDAP answer's block).
std::vector<std::string> PaneLines(const CommandReport& report);

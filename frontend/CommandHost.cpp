/*
 * Default report handling. The report's pane lines are appended first, then results or box
 * failures are passed on.
 */
#include "CommandHost.h"

#include "PaneLines.h"

void CommandHost::Report(const CommandReport& report) {
    for (const std::string& line : PaneLines(report))
        AppendLine(line);
    if (const auto* result = std::get_if<CommandResult>(&report))
        ReportResult(*result);
    else if (const auto* failure = std::get_if<CommandFailure>(&report);
             failure && failure->IsBox())
        ShowErrorBox(failure->Caption(), failure->message);
}

#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CommandHost.h"
#include "ConsoleMain.h"

// The commands' host on a console: pane lines go to standard output (or, in JSON mode,
// one JSON object per result instead), message boxes to standard error, and Ctrl-C does what
// Esc does in the window. The failures a command reports are kept as values: in JSON mode
// their text goes to standard error, and they decide the exit status.
class ConsoleCommandHost : public CommandHost {
public:
    ConsoleCommandHost(std::ostream& out, std::ostream& err, bool json,
                       ConsoleTerminals terminals = {});
    ~ConsoleCommandHost() override;

    void AppendLine(const std::string& line) override;
    // The caret has no place on a console: the lines are written one after another.
    // In JSON mode a block stands for a result, which carries what a program reads of it.
    void AppendBlockCaretAtFirst(LineBlock& lines) override;
    void ReportResult(const CommandResult& result) override;
    void Report(const CommandReport& report) override;
    void ProcessMessages() override {}
    bool AbortRequested() const override;
    void ShowErrorBox(const std::string& caption, const std::string& message) override;

    // The failures reported so far, in order.
    const std::vector<CommandFailure>& Failures() const { return failures_; }
    // The exit status of the command run: a usage error when a failure says its input was
    // wrong, otherwise whether it was `answered`.
    int ExitStatus(bool answered) const;
    // Writes a line to standard error (what the window shows and a JSON reader would miss).
    void Note(const std::string& line);

private:
    std::ostream& out_;
    std::ostream& err_;
    const bool json_;
    const ConsoleTerminals terminals_;
    std::vector<CommandFailure> failures_;
};

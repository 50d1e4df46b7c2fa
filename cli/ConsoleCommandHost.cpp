#include "ConsoleCommandHost.h"

#include "ConsoleInterrupt.h"
#include "JsonResult.h"
#include "PaneLines.h"
#include "TerminalText.h"

namespace {

void WriteLine(std::ostream& stream, bool terminal, std::string_view line) {
    if (terminal)
        stream << VisibleOnTerminal(line);
    else
        stream << line;
    stream << '\n' << std::flush;
}

} // namespace

ConsoleCommandHost::ConsoleCommandHost(std::ostream& out, std::ostream& err, bool json,
                                       ConsoleTerminals terminals)
    : out_(out), err_(err), json_(json), terminals_(terminals) {}

ConsoleCommandHost::~ConsoleCommandHost() = default;

// Flushed line by line, so that a reader on a pipe sees each result as it comes.
// In JSON mode the lines have no place: what a program reads comes as results and failures.
void ConsoleCommandHost::AppendLine(const std::string& line) {
    if (!json_)
        WriteLine(out_, terminals_.out, line);
}

// Each line is written as it is read: a large answer is never held as lines.
void ConsoleCommandHost::AppendBlockCaretAtFirst(LineBlock& lines) {
    if (json_)
        return;
    for (size_t i = lines.Count(); i > 0; --i)
        WriteLine(out_, terminals_.out, lines.Next());
}

void ConsoleCommandHost::ReportResult(const CommandResult& result) {
    if (!json_)
        return;
    WriteResultJson(out_, result, terminals_.out);
    out_ << '\n' << std::flush;
}

// In JSON mode a failure's lines, which a JSON reader would miss, go to standard error; the
// other reports' lines are left out, their results written as JSON.
void ConsoleCommandHost::Report(const CommandReport& report) {
    const auto* failure = std::get_if<CommandFailure>(&report);
    if (failure)
        failures_.push_back(*failure);
    if (!json_ || (failure && failure->IsBox())) {
        CommandHost::Report(report);
    } else if (const auto* result = std::get_if<CommandResult>(&report)) {
        ReportResult(*result);
    } else if (failure) {
        for (const std::string& line : PaneLines(report))
            if (!line.empty())
                Note(line);
    }
}

int ConsoleCommandHost::ExitStatus(bool answered) const {
    for (const CommandFailure& failure : failures_)
        if (failure.IsInputError())
            return kExitUsageError;
    return answered ? kExitAnswered : kExitNoAnswer;
}

// Ctrl-C is read where the window reads Esc. The console runs one command, so a request the
// command clears need not be forgotten.
bool ConsoleCommandHost::AbortRequested() const {
    return CommandHost::AbortRequested() || ConsoleInterruptRequested();
}

void ConsoleCommandHost::ShowErrorBox(const std::string& caption, const std::string& message) {
    WriteLine(err_, terminals_.err, caption + ": " + message);
}

void ConsoleCommandHost::Note(const std::string& line) {
    WriteLine(err_, terminals_.err, line);
}

#include "ConsoleCommandHost.h"

#include "ConsoleInterrupt.h"
#include "JsonResult.h"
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
void ConsoleCommandHost::AppendLine(const std::string& line) {
    if (json_)
        hidden_.push_back(line);
    else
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

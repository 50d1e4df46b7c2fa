#include "ConsoleCommandHost.h"

#include "ConsoleInterrupt.h"
#include "JsonResult.h"
#include "PingCommand.h"
#include "RangeScan.h"
#include "RunState.h"

ConsoleCommandHost::ConsoleCommandHost(std::ostream& out, std::ostream& err, bool json)
    : out_(out), err_(err), json_(json) {}

ConsoleCommandHost::~ConsoleCommandHost() = default;

// Flushed line by line, so that a reader on a pipe sees each result as it comes.
void ConsoleCommandHost::AppendLine(const std::string& line) {
    if (json_)
        hidden_.push_back(line);
    else
        out_ << line << '\n' << std::flush;
}

void ConsoleCommandHost::AppendBlockCaretAtFirst(const std::vector<std::string_view>& lines) {
    for (const auto line : lines)
        AppendLine(std::string(line));
}

void ConsoleCommandHost::ReportResult(const CommandResult& result) {
    if (result.kind == CommandResult::Kind::WhoisAnswer)
        whoisAnswered_ = true;
    if (result.kind == CommandResult::Kind::Hop && result.state == "reply")
        answered_.insert(result.address);
    if (json_)
        out_ << ResultToJson(result) << '\n' << std::flush;
}

void ConsoleCommandHost::ProcessMessages() {
    if (ConsoleInterruptRequested())
        sdMainUnit::AbortRequested = true;
}

void ConsoleCommandHost::ShowErrorBox(const std::string& caption, const std::string& message) {
    if (caption == kRangeInputErrorCaption)
        ++inputErrors_;
    err_ << caption << ": " << message << '\n' << std::flush;
}

void ConsoleCommandHost::OpenUrl(const std::string& url) {
    Note(url);
}

void ConsoleCommandHost::Note(const std::string& line) {
    err_ << line << '\n' << std::flush;
}

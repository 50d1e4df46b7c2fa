#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "WindowlessCommandHost.h"

// The window's operations for a console: pane lines go to standard output (or, in JSON mode,
// one JSON object per result instead), message boxes to standard error, and Ctrl-C does what
// Esc does in the window.
class ConsoleCommandHost : public WindowlessCommandHost {
public:
    ConsoleCommandHost(std::ostream& out, std::ostream& err, bool json);
    ~ConsoleCommandHost() override;

    void AppendLine(const std::string& line) override;
    // The caret has no place on a console: the lines are written one after another.
    void AppendBlockCaretAtFirst(const std::vector<std::string_view>& lines) override;
    void ReportResult(const CommandResult& result) override;
    bool PassesResultsOn() const override { return json_; }
    // The trace's hop that the target itself answered, seen so far.
    bool TargetAnswered(const std::string& target) const { return answered_.count(target) > 0; }
    // In JSON mode: the pane lines that were not written.
    const std::vector<std::string>& HiddenLines() const { return hidden_; }
    // A WHOIS server's answer (possibly empty) was shown.
    bool WhoisAnswered() const { return whoisAnswered_; }
    void ProcessMessages() override;
    void ShowErrorBox(const std::string& caption, const std::string& message) override;
    void OpenUrl(const std::string& url) override;
    bool ShowReplyTimesChecked() const override { return showTimes_; }
    std::string LocalAddress() const override { return {}; }

    void SetShowReplyTimes(bool on) { showTimes_ = on; }
    // Input error boxes shown (a refused range).
    int InputErrors() const { return inputErrors_; }
    // Writes a line to standard error (what the window shows and a JSON reader would miss).
    void Note(const std::string& line);

private:
    std::ostream& out_;
    std::ostream& err_;
    const bool json_;
    bool showTimes_ = false;
    int inputErrors_ = 0;
    std::set<std::string> answered_; // hops that answered
    bool whoisAnswered_ = false;
    std::vector<std::string> hidden_;
};

#pragma once

#include <deque>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CommandHost.h"
#include "IdIcmpClient.h"
#include "IdWhois.h"

// The window's operations for a console: pane lines go to standard output (or, in JSON mode,
// one JSON object per result instead), message boxes to standard error, and Ctrl-C does what
// Esc does in the window.
class ConsoleCommandHost : public CommandHost {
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
    void SetStatusText(const std::string&) override {}
    std::string AddressText() const override { return address_; }
    void SetAddressText(const std::string& text) override { address_ = text; }
    void FocusAddressAtEnd() override {}
    void FocusAddressAtStart() override {}
    void SetAddressReadOnly(bool) override {}
    void SetPingEnabled(bool) override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    void ProcessMessages() override;
    void ShowErrorBox(const std::string& caption, const std::string& message) override;
    // Answers with the values queued by QueueAnswer, in order; Cancel when none is left.
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    void OpenUrl(const std::string& url) override;
    bool SoundEffectsChecked() const override { return false; }
    bool ShowReplyTimesChecked() const override { return showTimes_; }
    void PlayPingSound(SoundMode) override {}
    std::string LocalAddress() const override { return {}; }
    TIdIcmpClient& Icmp() override { return *icmp_; }
    TIdIcmpClient& RenewIcmp() override;
    TIdIcmpClient& NewTraceClient() override;
    TIdWhois& Whois() override { return whois_; }
    void FreeTraceClient() override { trace_.reset(); }

    void SetShowReplyTimes(bool on) { showTimes_ = on; }
    void QueueAnswer(const std::string& value) { answers_.push_back(value); }
    // Input error boxes shown (a refused range).
    int InputErrors() const { return inputErrors_; }
    // Writes a line to standard error (what the window shows and a JSON reader would miss).
    void Note(const std::string& line);

private:
    std::unique_ptr<TIdIcmpClient> NewClient();

    std::ostream& out_;
    std::ostream& err_;
    const bool json_;
    bool showTimes_ = false;
    std::string address_;
    std::deque<std::string> answers_;
    int inputErrors_ = 0;
    std::set<std::string> answered_; // hops that answered
    bool whoisAnswered_ = false;
    std::vector<std::string> hidden_;
    TIdWhois whois_;
    std::unique_ptr<TIdIcmpClient> icmp_;
    std::unique_ptr<TIdIcmpClient> trace_;
};

#pragma once

#include <deque>
#include <memory>
#include <string>

#include "CommandHost.h"
#include "IdIcmpClient.h"
#include "IdWhois.h"

// What the window's operations come to without a window (the console, the benchmarks): the
// input box is a plain text, focus, read-only state, the button, busy state, the status bar
// and sound have nothing to show, input queries take queued answers, and the clients are
// owned as the window owns them.
class WindowlessCommandHost : public CommandHost {
public:
    WindowlessCommandHost();
    ~WindowlessCommandHost() override;

    void SetStatusText(const std::string&) override {}
    std::string AddressText() const override { return address_; }
    void SetAddressText(const std::string& text) override { address_ = text; }
    void FocusAddressAtEnd() override {}
    void FocusAddressAtStart() override {}
    void SetAddressReadOnly(bool) override {}
    void SetPingEnabled(bool) override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    // Answers with the values queued by QueueAnswer, in order; Cancel when none is left.
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    bool SoundEffectsChecked() const override { return false; }
    void PlayPingSound(SoundMode) override {}
    TIdIcmpClient& Icmp() override { return *icmp_; }
    TIdIcmpClient& RenewIcmp() override;
    TIdWhois& Whois() override { return whois_; }
    TIdIcmpClient& NewTraceClient() override;
    void FreeTraceClient() override { trace_.reset(); }

    void QueueAnswer(const std::string& value) { answers_.push_back(value); }

private:
    std::unique_ptr<TIdIcmpClient> NewClient();

    std::string address_;
    std::deque<std::string> answers_;
    TIdWhois whois_;
    std::unique_ptr<TIdIcmpClient> icmp_;
    std::unique_ptr<TIdIcmpClient> trace_;
};

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CommandHost.h"
#include "IdIcmpClient.h"
#include "IdWhois.h"

// A window reduced to what the benchmarks measure: when events are dispatched. Dispatching
// itself costs nothing here, so the gaps are the command's own.
class BenchCommandHost : public CommandHost {
public:
    using Clock = std::chrono::steady_clock;

    BenchCommandHost();

    void AppendLine(const std::string& line) override { lines.push_back(line); }
    void AppendBlockCaretAtFirst(const std::vector<std::string_view>& block) override {
        lines.insert(lines.end(), block.begin(), block.end());
    }
    void SetStatusText(const std::string&) override {}
    std::string AddressText() const override { return address; }
    void SetAddressText(const std::string& text) override { address = text; }
    void FocusAddressAtEnd() override {}
    void FocusAddressAtStart() override {}
    void SetAddressReadOnly(bool) override {}
    void SetPingEnabled(bool) override {}
    void BeginBusy() override {}
    void EndBusy() override {}
    void ProcessMessages() override { Dispatched(); }
    // A window waiting for its events is responsive all along: the wait is no gap.
    void WaitForEvents(int32_t milliseconds) override;
    void ShowErrorBox(const std::string&, const std::string& message) override {
        lines.push_back("box: " + message);
    }
    bool InputQuery(const std::string&, const std::string&, std::string& value) override {
        if (answers.empty())
            return false;
        value = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    void OpenUrl(const std::string&) override {}
    bool SoundEffectsChecked() const override { return false; }
    bool ShowReplyTimesChecked() const override { return true; }
    void PlayPingSound(SoundMode) override {}
    std::string LocalAddress() const override { return "203.0.113.254"; }
    TIdIcmpClient& Icmp() override { return *icmp_; }
    TIdIcmpClient& RenewIcmp() override;
    TIdWhois& Whois() override { return whois_; }
    TIdIcmpClient& NewTraceClient() override {
        trace_ = std::make_unique<TIdIcmpClient>();
        return *trace_;
    }
    void FreeTraceClient() override { trace_.reset(); }

    // The event loop ran (also at the click that starts a command and when it returns).
    void Dispatched();
    void ResetGaps();

    std::string address;
    std::vector<std::string> answers; // for the input queries, in order; none left: Cancel
    std::vector<std::string> lines;
    double longestGapMs = 0;
    int64_t dispatches = 0;
    std::vector<double> longGapsMs; // gaps of 100 ms or more, the socket waits' slices

private:
    std::unique_ptr<TIdIcmpClient> NewClient();
    std::unique_ptr<TIdIcmpClient> icmp_;
    TIdWhois whois_;
    std::unique_ptr<TIdIcmpClient> trace_;
    Clock::time_point last_{};
    bool started_ = false;
};

#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IdIcmpClient.h"
#include "WindowControls.h"
#include "WindowRunState.h"

// A window without a window: records what the commands and the window's handlers do to it.
// Its own ICMP client stands for the window's (timeout 4000 as the layout has it), and
// `state` for the window's run state, at its start values.
class FakeCommandHost : public WindowControls {
public:
    FakeCommandHost();
    ~FakeCommandHost() override;

    void AppendLine(const std::string& line) override;
    void AppendBlockCaretAtFirst(LineBlock& block) override;
    void SetStatusText(const std::string& text) override;
    std::string AddressText() const override { return address; }
    void SetAddressText(const std::string& text) override;
    void FocusAddressAtEnd() override { calls.push_back("Focus"); }
    void FocusAddressAtStart() override { calls.push_back("FocusAtStart"); }
    void SetAddressReadOnly(bool value) override;
    void SetPingEnabled(bool value) override;
    void BeginBusy() override;
    void EndBusy() override;
    void ProcessMessages() override;
    // Sleeps; a window waiting for its events answers them all along, so no gap is counted.
    void WaitForEvents(int32_t milliseconds) override;
    void ShowErrorBox(const std::string& caption, const std::string& message) override;
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    void OpenWebPage(const std::string& url) override { openedUrls.push_back(url); }
    void PlayPingSound(SoundMode mode) override { sounds.push_back(mode); }
    std::string LocalAddress() const override { return localAddress; }
    TIdIcmpClient& Icmp() override { return icmp_; }
    bool AbortRequested() const override {
        if (onAbortAsked)
            onAbortAsked();
        return CommandHost::AbortRequested();
    }

    // Milliseconds since this host was made.
    int64_t Elapsed() const;

    // Settings of the window.
    std::string address;
    std::string localAddress = "203.0.113.254";
    WindowRunState state;
    // Runs inside every ProcessMessages, as the window's Esc handler would.
    std::function<void()> onProcess;
    // Runs each time the command asks whether Esc was pressed: a key pressed while the command
    // waits is seen at its next look.
    std::function<void()> onAbortAsked;

    // Answers for the input queries, in order; nullopt answers Cancel. A query asked with
    // none left fails the test.
    std::deque<std::optional<std::string>> answers;

    // What the commands did.
    std::vector<std::string> queries; // caption | prompt | proposed value
    std::vector<std::string> openedUrls;
    std::vector<std::string> lines;
    std::vector<int64_t> lineTimes; // Elapsed() when each line came
    std::vector<std::string> statusTexts;
    std::vector<std::pair<std::string, std::string>> errorBoxes; // caption, message
    std::vector<SoundMode> sounds;
    std::vector<size_t> caretLines; // line index of the caret after each block
    std::vector<std::string> calls; // busy, input box and button calls in order
    bool readOnly = false;
    bool pingEnabled = true;
    int busyDepth = 0;
    int64_t processCalls = 0;
    int64_t longestProcessGapMs = 0; // between two ProcessMessages calls

private:
    TIdIcmpClient icmp_;
    std::chrono::steady_clock::time_point made_;
    int64_t lastProcess_ = -1;
};

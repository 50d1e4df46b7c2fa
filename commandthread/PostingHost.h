#pragma once

#include <memory>
#include <string>

#include "CommandHost.h"

class StopSignal;
class WindowPoster;

// The host of a command that runs on a thread of its own: every line, block, status text,
// sound and error box goes to the window's host on the window's thread, in the order the
// command gave them. An error box is waited for until it has been closed, and a block until
// the window has taken its lines (or the window has gone); nothing else waits. The stop request is
// the shared StopSignal, so Esc reaches the command at once and ends any sleep it is in. A report
// goes whole to the window's Report, in order with the rest; one that raises an error box is
// waited for as the box is.
class PostingHost final : public CommandHost {
public:
    PostingHost(std::shared_ptr<WindowPoster> poster, CommandHost& window,
                std::shared_ptr<StopSignal> stop);

    void AppendLine(const std::string& line) override;
    void Report(const CommandReport& report) override;
    void AppendBlockCaretAtFirst(LineBlock& lines) override;
    void SetStatusText(const std::string& text) override;
    void ProcessMessages() override {}
    void WaitForEvents(int32_t milliseconds) override;
    bool AbortRequested() const override;
    void RequestAbort() override;
    void ClearAbort() override;
    void ShowErrorBox(const std::string& caption, const std::string& message) override;
    void PlayPingSound(SoundMode mode) override;

private:
    std::shared_ptr<WindowPoster> poster_;
    CommandHost* window_; // only ever used on the window's thread, by posted calls
    std::shared_ptr<StopSignal> stop_;
};

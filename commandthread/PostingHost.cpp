#include "PostingHost.h"

#include <future>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "StopSignal.h"
#include "WindowPoster.h"

PostingHost::PostingHost(std::shared_ptr<WindowPoster> poster, CommandHost& window,
                         std::shared_ptr<StopSignal> stop)
    : poster_(std::move(poster)), window_(&window), stop_(std::move(stop)) {}

void PostingHost::AppendLine(const std::string& line) {
    poster_->Post([window = window_, line] { window->AppendLine(line); });
}

void PostingHost::Report(const CommandReport& report) {
    if (const auto* failure = std::get_if<CommandFailure>(&report); failure && failure->IsBox()) {
        // Its lines, then the box, which this thread waits for.
        CommandHost::Report(report);
        return;
    }
    poster_->Post([window = window_, report] { window->Report(report); });
}

// The lines are views into the command's buffers, valid only during this call: the window
// reads them where they are while this thread waits, so a large answer is never copied. A
// window that has gone drops the call, which ends the wait.
void PostingHost::AppendBlockCaretAtFirst(LineBlock& lines) {
    auto shown = std::make_shared<std::promise<void>>();
    std::future<void> done = shown->get_future();
    if (!poster_->Post([window = window_, &lines, shown] {
            window->AppendBlockCaretAtFirst(lines);
            shown->set_value();
        }))
        return;
    done.wait();
}

void PostingHost::SetStatusText(const std::string& text) {
    poster_->Post([window = window_, text] { window->SetStatusText(text); });
}

void PostingHost::WaitForEvents(int32_t milliseconds) {
    stop_->SleepFor(milliseconds);
}

bool PostingHost::AbortRequested() const {
    return stop_->Raised();
}

void PostingHost::RequestAbort() {
    stop_->Raise();
}

void PostingHost::ClearAbort() {
    stop_->Clear();
}

// A posted call dropped with a window that has gone breaks its promise, which ends the wait.
void PostingHost::ShowErrorBox(const std::string& caption, const std::string& message) {
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    if (!poster_->Post([window = window_, caption, message, closed] {
            window->ShowErrorBox(caption, message);
            closed->set_value();
        }))
        return;
    done.wait();
}

void PostingHost::PlayPingSound(SoundMode mode) {
    poster_->Post([window = window_, mode] { window->PlayPingSound(mode); });
}

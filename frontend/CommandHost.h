#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CommandReport.h"
#include "CommandResult.h"
#include "LineBlock.h"
#include "SoundMode.h"

// What a running command needs of the front end that started it: somewhere for its reports,
// lines and results, its waits between probes, the stop request, and the two things it may ask on
// the way (an error box, a reply sound). Each front end (the window, the console, a test) has its
// own, so two commands that run at once never share one.
class CommandHost {
public:
    virtual ~CommandHost() = default;

    // Results pane: one whole line per call; an empty line is the empty text.
    virtual void AppendLine(const std::string& line) = 0;
    // Results pane: the lines appended as one addition, then the caret put at the start of
    // the first of them and that line scrolled into view. The lines may be views into a
    // large answer: a host copies what it keeps.
    virtual void AppendBlockCaretAtFirst(LineBlock& lines) = 0;
    // The result behind the line just appended, for hosts that pass results on to programs.
    virtual void ReportResult(const CommandResult&) {}
    // What the command reports as a value: a result, a failure, the start or end of its run.
    // A host that shows the pane's lines keeps this: the report's lines (PaneLines) are
    // appended, a result is passed to ReportResult, a failure meant for a box is shown in one.
    virtual void Report(const CommandReport& report);
    // Status bar: its one text, replaced whole.
    virtual void SetStatusText(const std::string&) {}

    // Dispatches every pending event of the front end once, on a host whose commands run on
    // its own thread; nothing on a command's thread of its own.
    virtual void ProcessMessages() = 0;
    // Lets `milliseconds` pass (dispatching events, on a host that has them on this thread);
    // may return sooner, as when a stop is requested. A plain host just sleeps.
    virtual void WaitForEvents(int32_t milliseconds) {
        if (milliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    // The stop request: Esc in the window, Ctrl-C on the console. A command reads it where it
    // may stop and clears it where the window's commands always did.
    virtual bool AbortRequested() const { return abort_requested_; }
    virtual void RequestAbort() { abort_requested_ = true; }
    virtual void ClearAbort() { abort_requested_ = false; }

    // A modal message box with the error icon and an OK button: a refused range, or what a
    // missing raw socket needs.
    virtual void ShowErrorBox(const std::string& caption, const std::string& message) = 0;
    // The sound of an answer; called only when the command's options ask for sound.
    virtual void PlayPingSound(SoundMode) {}

    // Set once this front end's first failure to get a raw socket has been explained.
    bool RawSocketFailureExplained = false;

private:
    bool abort_requested_ = false;
};

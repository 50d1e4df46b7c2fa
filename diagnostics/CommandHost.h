#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CommandResult.h"
#include "SoundMode.h"

class TIdIcmpClient;
class TIdWhois;

// The narrow set of window operations the commands use. The main window implements it;
// tests implement it without a window.
class CommandHost {
public:
    virtual ~CommandHost() = default;

    // Results pane: one whole line per call; an empty line is the empty text.
    virtual void AppendLine(const std::string& line) = 0;
    // Results pane: the lines appended as one addition, then the caret put at the start of
    // the first of them and that line scrolled into view. The lines may be views into a
    // large answer: a host copies what it keeps.
    virtual void AppendBlockCaretAtFirst(const std::vector<std::string_view>& lines) = 0;
    // The result behind the line just appended, for hosts that pass results on to programs.
    virtual void ReportResult(const CommandResult&) {}
    // Whether ReportResult passes results on: what no one reads (the text of a large WHOIS
    // answer) is then not built.
    virtual bool PassesResultsOn() const { return false; }
    // Status bar: its one text, replaced whole.
    virtual void SetStatusText(const std::string& text) = 0;

    // Input box and Ping button.
    virtual std::string AddressText() const = 0;
    virtual void SetAddressText(const std::string& text) = 0; // runs the change handler
    virtual void FocusAddressAtEnd() = 0;                     // focus, caret after the text
    virtual void FocusAddressAtStart() = 0;                   // focus, caret before the text
    virtual void SetAddressReadOnly(bool readOnly) = 0;
    virtual void SetPingEnabled(bool enabled) = 0;

    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // Dispatches every pending window event once.
    virtual void ProcessMessages() = 0;
    // Waits at most `milliseconds` for window events, dispatching each as it arrives; may
    // return sooner. A host without events of its own just lets the time pass.
    virtual void WaitForEvents(int32_t milliseconds) {
        if (milliseconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    // Modal message box owned by the window, with the error icon and an OK button.
    virtual void ShowErrorBox(const std::string& caption, const std::string& message) = 0;
    // Modal one-line input query: caption, prompt and `value` preselected (at most 255
    // characters). True on OK with `value` set to the typed text; false on Cancel, `value`
    // unchanged.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) = 0;
    // Hands a URL or mailto link to the desktop; never a shell command line.
    virtual void OpenUrl(const std::string& url) = 0;

    // Menu checks read by the commands.
    virtual bool SoundEffectsChecked() const = 0;
    virtual bool ShowReplyTimesChecked() const = 0;
    virtual void PlayPingSound(SoundMode mode) = 0;

    // The watcher's address, as found at start-up.
    virtual std::string LocalAddress() const = 0;

    // The window's ICMP client, and its replacement after an exception: the old client
    // is freed and a new one (OnReply wired to the window's reply handler, other settings
    // at their defaults) takes its place and is returned.
    virtual TIdIcmpClient& Icmp() = 0;
    virtual TIdIcmpClient& RenewIcmp() = 0;

    // The window's WHOIS client; between queries it is disconnected.
    virtual TIdWhois& Whois() = 0;
    // The trace's own client, owned by the window: a new one with the client's defaults
    // and no OnReply (a client left from before is freed first), and its end.
    virtual TIdIcmpClient& NewTraceClient() = 0;
    virtual void FreeTraceClient() = 0;
};

#pragma once

#include <string>

#include "CommandHost.h"

class TIdIcmpClient;

// The main window as its command handlers see it: the commands' host plus the input box, the
// Ping button, the busy state, the input queries and the desktop. The window implements it;
// tests implement it without Qt.
class WindowControls : public CommandHost {
public:
    // Input box and Ping button.
    virtual std::string AddressText() const = 0;
    virtual void SetAddressText(const std::string& text) = 0; // runs the change handler
    virtual void FocusAddressAtEnd() = 0;                     // focus, caret after the text
    virtual void FocusAddressAtStart() = 0;                   // focus, caret before the text
    virtual void SetAddressReadOnly(bool readOnly) = 0;
    virtual void SetPingEnabled(bool enabled) = 0;

    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // Modal one-line input query: caption, prompt and `value` preselected (at most 255
    // characters). True on OK with `value` set to the typed text; false on Cancel, `value`
    // unchanged.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) = 0;
    // Hands a URL or mailto link to the desktop; never a shell command line.
    virtual void OpenWebPage(const std::string& url) = 0;
    // The watcher's address, as found at start-up.
    virtual std::string LocalAddress() const = 0;
    // The window's own echo client (the start-up probe's), whose timeout follows the host
    // ping timeout.
    virtual TIdIcmpClient& Icmp() = 0;
};

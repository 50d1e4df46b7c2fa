#pragma once

#include <exception>
#include <string>

// The application's default error report: a modal message box captioned with the
// application title, with the error icon and the message ending in a full stop.
void ShowDefaultErrorReport(const std::string& message) noexcept;

// The text the report shows for an exception message.
std::string ErrorReportText(const std::string& message);

// Runs a handler entered from Qt so that no exception ever crosses Qt's event loop: an
// escaping exception goes to the default error report. Returns false when one escaped.
template <class Handler> bool Guarded(Handler&& handler) noexcept {
    std::string message;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        try {
            message = e.what();
        } catch (...) {
        }
    } catch (...) {
        message = "Unknown exception";
    }
    ShowDefaultErrorReport(message);
    return false;
}

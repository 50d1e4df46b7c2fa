#pragma once

#include <QString>

#include <memory>

// Desktop notifications (the freedesktop notification service on the session bus). Sending
// never waits and never fails: with no session bus, or no service on it, nothing is shown.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    virtual void Notify(const QString& summary, const QString& body) = 0;
};

// The running desktop's notification service.
std::unique_ptr<DesktopNotifier> SystemDesktopNotifier();

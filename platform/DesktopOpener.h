#pragma once

#include <QString>

#include <functional>
#include <memory>

// The desktop's services for opening things. Nothing here ever goes through a shell
// command line, so no text a user typed can run anything.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    // A URL or mailto link, handed to the desktop's handler for its scheme.
    virtual bool OpenUrl(const QString& url) = 0;
    // A further, independent process of the given program, without arguments.
    virtual bool StartDetached(const QString& program) = 0;
    // The file manager's properties sheet of a file. `done` runs once, on this thread, at
    // once or when the file manager has answered (or failed to): true when it accepted. The
    // window goes on meanwhile, however slow the file manager.
    virtual void ShowItemProperties(const QString& path, std::function<void(bool)> done) = 0;
};

// The running desktop's services.
std::unique_ptr<DesktopOpener> SystemDesktopOpener();

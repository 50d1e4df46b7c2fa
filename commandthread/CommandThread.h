#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class CommandHost;
class QObject;
class StopSignal;
class WindowPoster;

// The one command thread of a window: a command's network work runs here while the window's
// thread goes on dispatching. What the command shows reaches the window through a
// PostingHost; when it has returned, `done` runs on the window's thread after everything it
// posted. The window owns this object; closing the window never waits for the thread: one
// still running is told to stop and handed to RetiredThreads, which joins it once it ends.
class CommandThread {
public:
    // `window` is the QObject whose thread shows everything, `host` the window's own host.
    CommandThread(QObject* window, CommandHost& host);
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // From Start until `done` has run.
    bool Running() const { return running_; }

    // Runs `run` on a new thread with a host of its own that starts with the window host's
    // stop request and raw-socket explanation; both go back to the window host before
    // `done` gets what escaped `run` (null when nothing did). Only while not Running.
    void Start(std::function<void(CommandHost&)> run, std::function<void(std::exception_ptr)> done);

    // The running command's stop request (Esc): seen at once, and any sleep of it ends.
    void RequestStop();

private:
    struct Run;
    void Retire();

    std::shared_ptr<WindowPoster> poster_;
    CommandHost& host_;
    std::shared_ptr<Run> run_;
    std::thread thread_;
    bool running_ = false;
};

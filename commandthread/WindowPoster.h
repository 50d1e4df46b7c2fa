#pragma once

#include <functional>
#include <mutex>

class QObject;

// Hands functions from any thread to a window's thread, where they run in the order posted.
// The window detaches it before it goes: what is posted afterwards is dropped, and what was
// posted but not yet run goes with the window's pending events, never running.
class WindowPoster {
public:
    explicit WindowPoster(QObject* window) : window_(window) {}
    WindowPoster(const WindowPoster&) = delete;
    WindowPoster& operator=(const WindowPoster&) = delete;

    // False when the window has gone.
    bool Post(std::function<void()> call);
    // On the window's thread, before the window is destroyed.
    void Detach();

private:
    std::mutex mutex_;
    QObject* window_;
};

#pragma once

#include <functional>
#include <string>
#include <thread>

#include "RouteWatch.h"

// A route watch on a thread of its own. Every result is handed to `post`, which runs the
// given call on the owner's thread (the window's event loop) where it reaches `sink`, so the
// owner's table is only ever touched there. Stopping or destroying it stops the probes at
// once and waits for the thread: nothing stays on the wire once it is gone.
class RouteWatchThread {
public:
    using Post = std::function<void(std::function<void()>)>;

    RouteWatchThread(RouteWatchOptions options, RouteWatchSink& sink, Post post);
    ~RouteWatchThread();
    RouteWatchThread(const RouteWatchThread&) = delete;
    RouteWatchThread& operator=(const RouteWatchThread&) = delete;

    RouteWatchControl& Control() { return control_; }
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Posted when the watch ends by a failure (no raw socket): its message.
    std::function<void(const std::string&)> OnFailure;

private:
    RouteWatchControl control_;
    std::thread thread_;
};

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "RouteWatch.h"

// A route watch on a thread of its own. Every result is handed to `post`, which runs the
// given call on the owner's thread (the window's event loop) where it reaches `sink`, so the
// owner's table is only ever touched there; `post` must drop calls once the owner is gone,
// since the thread may outlive it. Stopping or destroying it asks the probes to stop and
// returns at once, never waiting for the thread (which may be waiting on the network): the
// thread ends on its own, owned meanwhile by the process's RetiredThreads.
class RouteWatchThread {
public:
    using Post = std::function<void(std::function<void()>)>;

    RouteWatchThread(RouteWatchOptions options, RouteWatchSink& sink, Post post);
    ~RouteWatchThread();
    RouteWatchThread(const RouteWatchThread&) = delete;
    RouteWatchThread& operator=(const RouteWatchThread&) = delete;

    RouteWatchControl& Control() { return state_->control; }
    void Stop();
    // Until stopped.
    bool Running() const { return thread_.joinable(); }

    // Posted when the watch ends by a failure (no raw socket): its message.
    std::function<void(const std::string&)> OnFailure;

private:
    // What the thread keeps alive for itself, whoever lets go first.
    struct State {
        RouteWatchControl control;
        std::atomic<bool> finished{false};
        RouteWatchThread* owner = nullptr; // read and cleared on the owner's thread only
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Monitor.h"
#include "MonitorControl.h"
#include "MonitorOptions.h"
#include "MonitorSink.h"

// The monitor on a thread of its own, recording every round and change of state into the
// history store at `dbPath` (a store of its own: one per thread). Every result is handed to
// `post`, which runs the given call on the owner's thread (the window's event loop) where it
// reaches `sink`; `post` must drop calls once the owner is gone, since the thread may outlive
// it. Stopping or destroying it asks the monitor to stop and returns at once, never waiting for
// the thread: it ends on its own, owned meanwhile by the process's RetiredThreads.
class MonitorThread {
public:
    using Post = std::function<void(std::function<void()>)>;

    MonitorThread(MonitorOptions options, std::string dbPath, MonitorSink& sink, Post post);
    ~MonitorThread();
    MonitorThread(const MonitorThread&) = delete;
    MonitorThread& operator=(const MonitorThread&) = delete;

    MonitorControl& Control() { return state_->control; }
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Posted when the monitor ends by a failure (no socket): its message.
    std::function<void(const std::string&)> OnFailure;

private:
    struct State {
        MonitorControl control;
        std::atomic<bool> finished{false};
        MonitorThread* owner = nullptr; // read and cleared on the owner's thread only
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

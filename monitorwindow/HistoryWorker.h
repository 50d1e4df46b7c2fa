#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class HistoryStore;
class HistoryWriterLock;

// The monitor window's history file on a thread of its own: the window never waits on SQLite
// (another process may hold the file for seconds). Tasks run in order with the thread's store
// and its try at being the file's one writer; each hands its results to `post`, which runs them
// on the window's thread (and drops them once the window is gone). Destroying it returns at
// once: the thread ends after the task it is in, owned meanwhile by RetiredThreads, and the
// writer's lock goes with it.
class HistoryWorker {
public:
    using Post = std::function<void(std::function<void()>)>;
    struct Context {
        HistoryStore& store;
        HistoryWriterLock& lock;
        const Post& post;
    };
    using Task = std::function<void(Context&)>;

    HistoryWorker(std::string dbPath, Post post);
    ~HistoryWorker();
    HistoryWorker(const HistoryWorker&) = delete;
    HistoryWorker& operator=(const HistoryWorker&) = delete;

    void Run(Task task);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool stop = false;
        std::atomic<bool> finished{false};
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

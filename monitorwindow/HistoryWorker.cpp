/*
 * Owns the history file's thread. The constructor starts it, Run queues tasks under the shared
 * State's mutex, and the thread runs them in order with its own writer lock, store and post. State
 * is shared so it outlives the worker; the destructor stops the queue and hands the thread to
 * RetiredThreads with `finished` as its sign of ending.
 */
#include "HistoryWorker.h"

#include <exception>

#include "HistoryStore.h"
#include "HistoryWriterLock.h"
#include "RetiredThreads.h"

HistoryWorker::HistoryWorker(std::string dbPath, Post post) : state_(std::make_shared<State>()) {
    // The thread captures the State and copies of its inputs, never `this`, since it may run on
    // after the worker is gone.
    thread_ = std::thread([state = state_, dbPath = std::move(dbPath), post = std::move(post)] {
        {
            // The lock first: a window that finds the file held shows that monitor's rows.
            HistoryWriterLock lock(dbPath, "Sondrel Monitor window");
            HistoryStore::Options options;
            options.path = dbPath;
            HistoryStore store(options);
            Context context{store, lock, post};
            for (;;) {
                Task task;
                {
                    std::unique_lock guard(state->mutex);
                    // Once stop is set, tasks still queued are not run.
                    state->wake.wait(guard, [&] { return state->stop || !state->tasks.empty(); });
                    if (state->stop)
                        break;
                    task = std::move(state->tasks.front());
                    state->tasks.pop_front();
                }
                try {
                    task(context);
                } catch (const std::exception&) {
                    // A task that fails leaves the window as it was; the thread goes on.
                }
            }
        }
        // Set after the block closes, so the store and the lock are already destroyed.
        state->finished = true;
    });
}

HistoryWorker::~HistoryWorker() {
    {
        std::lock_guard guard(state_->mutex);
        state_->stop = true;
        state_->tasks.clear();
    }
    state_->wake.notify_all();
    // An aliasing shared_ptr: it points at `finished` but keeps the whole State alive.
    RetiredThreads::Instance().Adopt(
        std::move(thread_), std::shared_ptr<const std::atomic<bool>>(state_, &state_->finished));
}

void HistoryWorker::Run(Task task) {
    {
        std::lock_guard guard(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

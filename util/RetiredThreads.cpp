/*
 * Keeps retired threads with their finished flags under one mutex; Adopt sweeps finished ones
 * first, so the list grows only by threads still running.
 */
#include "RetiredThreads.h"

#include <utility>

RetiredThreads& RetiredThreads::Instance() {
    static RetiredThreads instance;
    return instance;
}

RetiredThreads::~RetiredThreads() {
    JoinAll();
}

void RetiredThreads::Adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> finished) {
    if (!thread.joinable())
        return;
    JoinFinished();
    std::lock_guard lock(mutex_);
    threads_.push_back({std::move(thread), std::move(finished)});
}

size_t RetiredThreads::JoinFinished() {
    std::vector<Retired> done;
    size_t left = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            // A null flag never counts as finished, so such a thread waits for JoinAll.
            if (it->finished && it->finished->load()) {
                done.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        left = threads_.size();
    }
    // Joined outside the lock; each has only its return left to do.
    for (Retired& r : done)
        r.thread.join();
    return left;
}

void RetiredThreads::JoinAll() {
    std::vector<Retired> all;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so the joins, which may wait, run without the lock held.
        all.swap(threads_);
    }
    for (Retired& r : all)
        r.thread.join();
}

#include "SpawnThread.h"

#include <unistd.h>

#include <system_error>

SpawnThread::~SpawnThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (!thread_.joinable())
        return;
    if (owner_ == ::getpid())
        thread_.join(); // it waits for work only, never on anything outside
    else
        thread_.detach(); // a forked child's copy names its parent's thread, not one of its own
}

void SpawnThread::Run(const std::function<void()>& work) {
    // A forked child has no copy of the thread: it runs the work itself.
    if (const pid_t owner = owner_; owner != 0 && owner != ::getpid()) {
        work();
        return;
    }
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Loop(); });
            owner_ = ::getpid();
        } catch (const std::system_error&) {
            lock.unlock();
            work();
            return;
        }
    }
    changed_.wait(lock, [&] { return work_ == nullptr; });
    work_ = &work;
    changed_.notify_all();
    changed_.wait(lock, [&] { return work_ != &work; });
}

void SpawnThread::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || work_ != nullptr; });
        if (work_ == nullptr)
            return;
        const std::function<void()>* work = work_;
        lock.unlock();
        (*work)();
        lock.lock();
        work_ = nullptr;
        changed_.notify_all();
    }
}

#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/types.h>

// A thread that lives as long as its owner and runs what it is handed, one at a time. The
// helper is started from here: it ends with the thread that started it (the kernel's parent
// death signal follows the thread, not the process), and the threads that ask for it (a
// command's, a watch's) come and go.
class SpawnThread {
public:
    SpawnThread() = default;
    ~SpawnThread();
    SpawnThread(const SpawnThread&) = delete;
    SpawnThread& operator=(const SpawnThread&) = delete;

    // Runs `work` on the thread (started on first use) and returns when it has run; on
    // the calling thread itself when no thread can be had.
    void Run(const std::function<void()>& work);

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* work_ = nullptr; // handed over, not yet run
    bool stop_ = false;
    std::thread thread_;
    std::atomic<pid_t> owner_{0}; // the process the thread runs in
};

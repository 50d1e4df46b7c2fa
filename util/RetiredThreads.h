#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The owner of threads whose first owner let go of them before they ended (a window closed
// while its watch's thread still waits on the network), so that closing never waits for
// them. Each is joined once it has finished (at the next hand-over or JoinFinished), and
// every one still left is joined when the program ends (JoinAll, also at exit).
class RetiredThreads {
public:
    static RetiredThreads& Instance();

    RetiredThreads() = default;
    ~RetiredThreads();
    RetiredThreads(const RetiredThreads&) = delete;
    RetiredThreads& operator=(const RetiredThreads&) = delete;

    // Takes `thread`, which sets `finished` as the last thing it does (after it has been
    // asked to stop by its former owner).
    void Adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> finished);
    // Joins those that have finished; how many are left.
    size_t JoinFinished();
    // Joins every one, waiting for those still running.
    void JoinAll();

private:
    struct Retired {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> finished;
    };
    std::mutex mutex_;
    std::vector<Retired> threads_;
};

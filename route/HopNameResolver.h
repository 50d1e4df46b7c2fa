#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Reverse lookups of hop addresses on a thread of its own, so that a slow name server never
// holds up the probes. Each address is asked once; answers are collected by whoever owns the
// resolver, which a descriptor that turns readable tells about.
class HopNameResolver {
public:
    HopNameResolver();
    // Waits for a lookup in progress to end (the resolver's own timeout bounds it).
    ~HopNameResolver();
    HopNameResolver(const HopNameResolver&) = delete;
    HopNameResolver& operator=(const HopNameResolver&) = delete;

    // Queues a lookup unless the address was asked before.
    void Request(const std::string& address);
    // Names found since the last call (addresses without a name give none).
    std::vector<std::pair<std::string, std::string>> TakeResolved();
    // Readable while answers wait to be taken.
    int Descriptor() const { return wake_; }

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::string> queue_;
    std::set<std::string> asked_;
    std::vector<std::pair<std::string, std::string>> resolved_;
    bool stop_ = false;
    int wake_ = -1;
    std::thread thread_;
};

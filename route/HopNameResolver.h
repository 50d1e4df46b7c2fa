#pragma once

#include <memory>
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
    // Never waits for a lookup in progress (a name server may take seconds): the thread is
    // told to stop and handed to RetiredThreads, which joins it once that lookup has returned;
    // its answer goes nowhere.
    ~HopNameResolver();
    HopNameResolver(const HopNameResolver&) = delete;
    HopNameResolver& operator=(const HopNameResolver&) = delete;

    // Queues a lookup unless the address was asked before.
    void Request(const std::string& address);
    // Names found since the last call (addresses without a name give none).
    std::vector<std::pair<std::string, std::string>> TakeResolved();
    // Readable while answers wait to be taken.
    int Descriptor() const;

private:
    struct Shared; // what the thread and the owner share; the last of them frees it
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

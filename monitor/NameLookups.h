#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IpAddress.h"

// Host names looked up beside the monitor's probing, never in front of it: a few threads of
// its own take the names asked for, several at once, and hand each answer back through a
// queue whose descriptor (an eventfd) wakes the monitor's wait. A name that fails is looked
// up again later, the wait doubling from `retryFirstMs` to `retryMostMs`, until it resolves
// or is cancelled. The destructor stops the threads and joins them: a lookup already under
// way is waited for (the resolver's own timeout bounds it), none is started after.
class NameLookups {
public:
    struct Settings {
        int threads = 4;
        int64_t retryFirstMs = 5'000;
        int64_t retryMostMs = 300'000;
    };
    // 0 and the address, or a socket error number (the engine's ResolveTarget by default).
    using Resolver = std::function<int(const std::string& name, IpAddress& address)>;

    explicit NameLookups(Settings settings, Resolver resolver = {});
    ~NameLookups();
    NameLookups(const NameLookups&) = delete;
    NameLookups& operator=(const NameLookups&) = delete;

    // Looks `name` up now; `id` names it in the answers and in Cancel.
    void Ask(uint64_t id, const std::string& name);
    // No answer about `id` comes any more, and it is not looked up again.
    void Cancel(uint64_t id);

    struct Answer {
        uint64_t id = 0;
        std::string name;
        int error = 0; // 0: resolved
        IpAddress address;
        int attempt = 1;       // 1 for the first lookup
        int64_t retryInMs = 0; // a failed one: when it is looked up again
    };
    // The answers since the last call, in the order they came (the monitor's side).
    std::vector<Answer> Take();
    int Descriptor() const { return wake_; }
    // Names asked for and not answered yet (failed ones waiting for a retry included).
    size_t Outstanding() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Request {
        std::string name;
        int attempt = 1;
        Clock::time_point due;
        bool running = false;
    };
    void Work();
    void Wake();

    const Settings settings_;
    Resolver resolver_;
    mutable std::mutex mutex_; // guards everything below; never held across a lookup
    std::condition_variable changed_;
    std::map<uint64_t, Request> requests_;
    std::vector<Answer> answers_;
    int idle_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
    int wake_ = -1;
};

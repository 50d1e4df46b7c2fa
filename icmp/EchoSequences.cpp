#include "EchoSequences.h"

#include <mutex>

#include "IdIcmpClient.h"

namespace {

// Numbers a command takes at once: enough for a host ping or a small scan, few enough that
// commands at the same time keep their own numbers in a row.
constexpr uint16_t kRun = 64;

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// The first number no command holds.
uint16_t& Counter() {
    static uint16_t counter = TIdIcmpClient::kFirstSequence;
    return counter;
}

} // namespace

EchoSequences::~EchoSequences() {
    const std::lock_guard<std::mutex> guard(Lock());
    GiveBackLocked();
}

uint16_t EchoSequences::Take() {
    if (next_ == end_) {
        const std::lock_guard<std::mutex> guard(Lock());
        next_ = Counter();
        end_ = Counter() = uint16_t(next_ + kRun);
    }
    return next_++;
}

uint16_t EchoSequences::TakeRun(uint16_t count) {
    const std::lock_guard<std::mutex> guard(Lock());
    GiveBackLocked();
    const uint16_t first = Counter();
    next_ = end_ = Counter() = uint16_t(first + count);
    return first;
}

uint16_t EchoSequences::Peek() {
    const std::lock_guard<std::mutex> guard(Lock());
    return Counter();
}

// The unused end of the last run goes back when it is still the counter's end.
void EchoSequences::GiveBackLocked() {
    if (next_ != end_ && Counter() == end_)
        Counter() = next_;
    next_ = end_;
}

/*
 * Carries out the lookups described in NameLookups.h. Ask files a request under the mutex and may
 * start a thread. Each thread in Work claims the unclaimed request due first, resolves it with the
 * mutex released, then queues an answer and writes the eventfd so that the monitor's wait returns
 * and Take drains the queue. Because Cancel or a new Ask can change requests_ during a lookup,
 * Work checks afterwards that the request is still there under the same name before it answers.
 */
#include "NameLookups.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Target.h"

namespace {

// The default resolver prefers IPv4 and writes `address` only when the lookup returns 0.
int ResolveName(const std::string& name, IpAddress& address) {
    Target target = ReadHostTarget(name);
    const int error = ResolveTarget(target, AddressFamilyChoice::PreferIPv4);
    if (error == 0)
        address = target.address;
    return error;
}

} // namespace

// An empty resolver means ResolveName. The eventfd is nonblocking so that Take's read returns at
// once when nothing was written, and a failure to create it throws before any thread exists.
NameLookups::NameLookups(Settings settings, Resolver resolver)
    : settings_(settings), resolver_(resolver ? std::move(resolver) : Resolver(ResolveName)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

// stop_ is set under the mutex so that a thread between its check of stop_ and its wait cannot
// miss the notify. The descriptor is closed only after every thread is joined, since Work writes
// to it.
NameLookups::~NameLookups() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (auto& thread : threads_)
        thread.join();
    ::close(wake_);
}

// Each write adds 1 to the eventfd counter, so several answers before a Take still need only one
// read. The result is ignored.
void NameLookups::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

// Asking an id again replaces its request: attempt back to 1, due now. A thread still resolving
// the old, different name then finds the name changed and drops its answer. With threads = 4 and
// four lookups under way, no fifth thread starts and the request waits for a free one.
void NameLookups::Ask(uint64_t id, const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        requests_[id] = Request{name, 1, Clock::now(), false};
        // Another thread while every one is busy with a (maybe slow) name, up to the bound.
        if (idle_ == 0 && int(threads_.size()) < std::max(1, settings_.threads))
            threads_.emplace_back([this] { Work(); });
    }
    changed_.notify_one();
}

// Answers already queued for the id are removed too. A lookup still in flight is dropped by Work's
// check after it.
void NameLookups::Cancel(uint64_t id) {
    std::lock_guard lock(mutex_);
    requests_.erase(id);
    std::erase_if(answers_, [id](const Answer& a) { return a.id == id; });
}

// The read comes before the queue is taken. An answer queued after the read leaves the counter
// set, so the descriptor stays readable and the next wait returns rather than missing it.
std::vector<NameLookups::Answer> NameLookups::Take() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

size_t NameLookups::Outstanding() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void NameLookups::Work() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // The request due first that no thread has taken.
        auto next = requests_.end();
        for (auto it = requests_.begin(); it != requests_.end(); ++it)
            if (!it->second.running &&
                (next == requests_.end() || it->second.due < next->second.due))
                next = it;
        const Clock::time_point now = Clock::now();
        // idle_ is counted only while waiting, which is what Ask reads to decide whether to start
        // a thread. A request due later bounds the wait by its due time, and every wake-up scans
        // again.
        if (next == requests_.end() || next->second.due > now) {
            ++idle_;
            if (next == requests_.end())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next->second.due);
            --idle_;
            continue;
        }
        const uint64_t id = next->first;
        Request& request = next->second;
        // running makes the other threads skip this request. Name and attempt are copied because
        // the entry may be erased or replaced while the lock is released.
        request.running = true;
        const std::string name = request.name;
        const int attempt = request.attempt;

        lock.unlock();
        IpAddress address;
        const int error = resolver_(name, address);
        lock.lock();

        auto it = requests_.find(id);
        if (it == requests_.end() || it->second.name != name)
            continue; // cancelled (or asked again) meanwhile
        Answer answer{id, name, error, address, attempt, 0};
        if (error == 0) {
            requests_.erase(it);
        } else {
            // wait = retryFirstMs × 2^(attempt−1), capped at retryMostMs. With the defaults:
            // attempt 1 → 5000, attempt 3 → 20000, attempt 7 → 320000, capped to 300000. Doubling
            // stops once the cap is reached, and both bounds are at least 1 ms.
            int64_t wait = std::max<int64_t>(1, settings_.retryFirstMs);
            for (int i = 1; i < attempt && wait < settings_.retryMostMs; ++i)
                wait *= 2;
            wait = std::min(wait, std::max<int64_t>(1, settings_.retryMostMs));
            answer.retryInMs = wait;
            it->second.attempt = attempt + 1;
            it->second.due = Clock::now() + std::chrono::milliseconds(wait);
            it->second.running = false;
        }
        answers_.push_back(std::move(answer));
        Wake();
    }
}

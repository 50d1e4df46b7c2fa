/*
 * Runs reverse lookups on a worker thread fed through a mutex-guarded queue. Request queues each
 * address at most once, Loop pops it, resolves it outside the lock, appends any name to resolved
 * and adds one to the eventfd counter. The owner waits on Descriptor and then calls TakeResolved,
 * which clears the counter and swaps out the list. Shared is held both by the owner and by the
 * thread's lambda, so it lives until the later of them lets go; the destructor sets stop and hands
 * the thread to RetiredThreads instead of joining it.
 */
#include "HopNameResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "AddressLiteral.h"
#include "IpAddress.h"
#include "RetiredThreads.h"

namespace {

// The name of a numeric address (as the lines show it), or empty. Its own getnameinfo on
// the resolver's thread: a plain wait here.
std::string NameOf(const std::string& text) {
    IpAddress address;
    if (!ParseIpLiteral(text, address))
        return {};
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes getnameinfo fail when no name exists instead of returning the numeric
    // form, so an empty result means no name.
    if (::getnameinfo(address.Address(), address.Length(), host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return {};
    return host;
}

} // namespace

struct HopNameResolver::Shared {
    // Non-blocking, so TakeResolved's read returns at once when the counter is zero instead of
    // holding up the owner.
    Shared() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake < 0)
            throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
    ~Shared() { ::close(wake); }

    void Loop() {
        for (;;) {
            std::string address;
            {
                std::unique_lock lock(mutex);
                // stop is tested before the queue, so addresses still queued are dropped once the
                // destructor sets it.
                queued.wait(lock, [&] { return stop || !queue.empty(); });
                if (stop)
                    return;
                address = std::move(queue.front());
                queue.pop_front();
            }
            // The lock is released here, so Request and TakeResolved never wait on a slow name
            // server.
            const std::string name = NameOf(address);
            if (name.empty() || name == address)
                continue;
            {
                std::lock_guard lock(mutex);
                resolved.emplace_back(address, name);
            }
            const uint64_t one = 1;
            // Each answer adds one to the counter; the descriptor stays readable until
            // TakeResolved reads it back to zero.
            [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
        }
    }

    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::string> queue;
    std::set<std::string> asked;
    std::vector<std::pair<std::string, std::string>> resolved;
    bool stop = false;
    const int wake;
    // Set by the thread as the last thing it does, for RetiredThreads.
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

HopNameResolver::HopNameResolver()
    : shared_(std::make_shared<Shared>()), thread_([shared = shared_] {
          shared->Loop();
          shared->finished->store(true);
      }) {}

HopNameResolver::~HopNameResolver() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->queued.notify_all();
    // Stop and notify come first, so a thread waiting on an empty queue wakes, sees stop and
    // returns.
    RetiredThreads::Instance().Adopt(std::move(thread_), shared_->finished);
}

void HopNameResolver::Request(const std::string& address) {
    {
        std::lock_guard lock(shared_->mutex);
        // asked never shrinks, so an address whose lookup found no name is not asked again.
        if (!shared_->asked.insert(address).second)
            return;
        shared_->queue.push_back(address);
    }
    shared_->queued.notify_one();
}

std::vector<std::pair<std::string, std::string>> HopNameResolver::TakeResolved() {
    uint64_t count = 0;
    // Without EFD_SEMAPHORE one read returns the whole count and resets it to zero; an answer
    // appended after the swap writes again and is taken on the next call.
    [[maybe_unused]] const ssize_t n = ::read(shared_->wake, &count, sizeof count);
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->resolved, {});
}

int HopNameResolver::Descriptor() const {
    return shared_->wake;
}

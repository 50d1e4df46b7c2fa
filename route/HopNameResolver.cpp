#include "HopNameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

// The name of a numeric address, or empty.
std::string NameOf(const std::string& address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    } else {
        return {};
    }
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return {};
    return host;
}

} // namespace

struct HopNameResolver::Shared {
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
                queued.wait(lock, [&] { return stop || !queue.empty(); });
                if (stop)
                    return;
                address = std::move(queue.front());
                queue.pop_front();
            }
            const std::string name = NameOf(address);
            if (name.empty() || name == address)
                continue;
            {
                std::lock_guard lock(mutex);
                resolved.emplace_back(address, name);
            }
            const uint64_t one = 1;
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
};

HopNameResolver::HopNameResolver() : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_] { shared->Loop(); }).detach();
}

HopNameResolver::~HopNameResolver() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->queued.notify_all();
}

void HopNameResolver::Request(const std::string& address) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->asked.insert(address).second)
            return;
        shared_->queue.push_back(address);
    }
    shared_->queued.notify_one();
}

std::vector<std::pair<std::string, std::string>> HopNameResolver::TakeResolved() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(shared_->wake, &count, sizeof count);
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->resolved, {});
}

int HopNameResolver::Descriptor() const {
    return shared_->wake;
}

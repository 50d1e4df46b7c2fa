#include "HopNameResolver.h"

#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <stdexcept>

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

HopNameResolver::HopNameResolver() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    thread_ = std::thread([this] { Loop(); });
}

HopNameResolver::~HopNameResolver() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    queued_.notify_all();
    thread_.join();
    ::close(wake_);
}

void HopNameResolver::Request(const std::string& address) {
    {
        std::lock_guard lock(mutex_);
        if (!asked_.insert(address).second)
            return;
        queue_.push_back(address);
    }
    queued_.notify_one();
}

std::vector<std::pair<std::string, std::string>> HopNameResolver::TakeResolved() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(resolved_, {});
}

void HopNameResolver::Loop() {
    for (;;) {
        std::string address;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            address = std::move(queue_.front());
            queue_.pop_front();
        }
        const std::string name = NameOf(address);
        if (name.empty() || name == address)
            continue;
        {
            std::lock_guard lock(mutex_);
            resolved_.emplace_back(address, name);
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
}

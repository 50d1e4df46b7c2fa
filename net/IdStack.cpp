#include "IdStack.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "IdAntiFreeze.h"
#include "IdSocketErrors.h"
#include "UniqueFd.h"

namespace {
// The lookup thread: ends (and is joined) before the wait for it returns, also when the
// wait ends by an exception.
class LookupThread {
public:
    LookupThread(const std::function<void()>& lookup, int doneFd)
        : thread_([&lookup, doneFd] {
              lookup();
              const uint64_t one = 1;
              while (::write(doneFd, &one, sizeof one) < 0 && errno == EINTR) {
              }
          }) {}
    ~LookupThread() { thread_.join(); }
    LookupThread(const LookupThread&) = delete;
    LookupThread& operator=(const LookupThread&) = delete;

private:
    std::thread thread_;
};

// First IPv4 address of getaddrinfo, or the socket error number; flags as given.
int LookUpIPv4(const std::string& name, int flags, uint32_t& addressNetworkOrder) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM; // one entry per address
    hints.ai_flags = flags;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0)
        return SocketErrorFromGai(rc); // errno read on the thread that failed
    int error = WSAHOST_NOT_FOUND;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            addressNetworkOrder = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            error = 0;
            break;
        }
    }
    freeaddrinfo(result);
    return error;
}
} // namespace

void RunLookupCooperatively(const std::function<void()>& lookup) {
    if (TIdAntiFreeze::ForCurrentThread() == nullptr) {
        lookup();
        return;
    }
    const UniqueFd done(::eventfd(0, EFD_CLOEXEC));
    if (done.Get() < 0) {
        lookup();
        return;
    }
    std::optional<LookupThread> thread;
    try {
        thread.emplace(lookup, done.Get());
    } catch (const std::system_error&) { // no thread to be had: wait without the window
        lookup();
        return;
    }
    while (!CooperativeWaitReadable(done.Get(), -2)) {
    }
    // With slices, the slice that saw the end dispatched nothing; lookups often come in
    // pairs (forward, then reverse), so one round here keeps the gap to a single slice.
    TIdAntiFreeze* antiFreeze = TIdAntiFreeze::ForCurrentThread();
    if (antiFreeze && !antiFreeze->OnWaitReadable)
        antiFreeze->DoProcess();
}

int ResolveIPv4(const std::string& name, uint32_t& addressNetworkOrder) {
    // A numeric address needs no resolver and no thread; the full call below would read it
    // the same way before looking anything up.
    if (LookUpIPv4(name, AI_NUMERICHOST, addressNetworkOrder) == 0)
        return 0;
    int error = 0;
    uint32_t address = 0;
    RunLookupCooperatively([&] { error = LookUpIPv4(name, 0, address); });
    if (error == 0)
        addressNetworkOrder = address;
    return error;
}

std::string DottedQuad(uint32_t addressNetworkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&addressNetworkOrder);
    std::string s;
    s.reserve(15);
    for (int i = 0; i < 4; ++i) {
        if (i)
            s += '.';
        s += std::to_string(b[i]);
    }
    return s;
}

/*
 * Looks up, for IP addresses, the origin network (AS) number, prefix and name through DNS TXT
 * questions made with c-ares on a thread of its own. Request queues each address once and wakes
 * the thread through an eventfd. The thread takes the whole queue, sends an origin question per
 * address, then one name question per AS number shared by every address waiting on it. Each answer
 * goes into a list under the mutex and is signalled on a second eventfd, whose descriptor the
 * owner polls before calling TakeResolved. The destructor sets the stop flag, wakes the thread and
 * joins it.
 */
#include "AsnResolver.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "AddressLiteral.h"
#include "IpAddress.h"

// The state both threads reach; the mutex guards queue, asked, resolved and stop. An eventfd
// counts writes and a read returns and clears the count, so several signals wake a reader once.
struct AsnResolver::Shared {
    Shared() : ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), wake(::eventfd(0, EFD_CLOEXEC)) {
        if (ready < 0 || wake < 0)
            throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
    ~Shared() {
        ::close(ready);
        ::close(wake);
    }
    static void Signal(int fd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }

    std::mutex mutex;
    std::deque<std::string> queue;
    // Every address ever requested, never cleared: an address is looked up once in the resolver's
    // life, and asking again after its answer was taken does nothing.
    std::set<std::string> asked;
    std::vector<std::pair<std::string, AsnInfo>> resolved;
    bool stop = false;
    std::thread thread;
    const int ready; // the owner's: answers wait
    const int wake;  // the thread's: requests or a stop wait
};

// Lives on the resolver's thread: the channel and every lookup in flight.
struct AsnResolver::Worker {
    // The callback's argument: made with new for each question and freed in Answered.
    struct Query {
        Worker* worker;
        std::string address; // an origin question; empty for a name question
        uint32_t number = 0;
    };
    // One per AS number, kept for the resolver's life, so the name is asked for once.
    struct NameState {
        bool done = false;
        std::string name;
        std::vector<std::string> waiting; // addresses whose answer waits for the name
    };

    Worker(Shared& shared, AsnLookupSettings settings)
        : shared_(shared), settings_(std::move(settings)) {}

    void Run() {
        // Library set-up once per process, however many resolvers start threads.
        static std::once_flag once;
        std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
        ares_options options{};
        options.timeout = settings_.timeoutMs;
        options.tries = settings_.tries;
        const bool usable = ares_init_options(&channel_, &options,
                                              ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) == ARES_SUCCESS;
        // Without a channel (no resolver configuration) every address is answered empty.
        silent_ = !usable;
        for (;;) {
            std::deque<std::string> requests;
            {
                std::lock_guard lock(shared_.mutex);
                if (shared_.stop)
                    break;
                // Takes the whole queue while locked, so the lookups start without the lock held.
                requests.swap(shared_.queue);
            }
            for (auto& address : requests)
                Start(address);
            // Without a channel, Start answers everything at once, so only a wake-up is worth
            // waiting for.
            if (usable)
                Step();
            else
                Sleep(-1);
        }
        // Set before the destroy, so an origin answer reached from it asks no name question.
        if (usable) {
            stopping_ = true;
            ares_destroy(channel_); // ends the lookups in flight: their callbacks answer nothing
        }
    }

private:
    void Start(const std::string& address) {
        IpAddress parsed;
        // An address that does not parse, is one to skip, or comes once the server is silent gets
        // an empty answer at once, without a question.
        if (silent_ || !ParseIpLiteral(address, parsed) || SkipsAsnLookup(parsed)) {
            Answer(address, {});
            return;
        }
        Ask(OriginQueryName(parsed, settings_.zones), new Query{this, address});
    }

    void Ask(const std::string& name, Query* query) {
        ++inFlight_;
        ares_query(channel_, name.c_str(), ns_c_in, ns_t_txt, &Worker::Answered, query);
    }

    // One poll over the wake-up and c-ares's sockets, until the next timeout of c-ares.
    void Step() {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM + 1];
        nfds_t count = 0;
        // The wake-up goes first, at index 0, so a new request or a stop ends the poll.
        fds[count++] = {shared_.wake, POLLIN, 0};
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i))
                events |= POLLOUT;
            if (events)
                fds[count++] = {sockets[i], events, 0};
        }
        int timeoutMs = -1;
        // With nothing in flight the poll waits only for the wake-up. Otherwise it waits for
        // c-ares's next deadline, capped at one second; microseconds round up (2500 us gives 3
        // ms), so the poll never wakes just before the deadline and spins.
        if (inFlight_ > 0) {
            timeval longest{1, 0}, left{};
            const timeval* next = ares_timeout(channel_, &longest, &left);
            timeoutMs = int(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
        }
        // A failed poll leaves this step; Run's loop tries again.
        if (::poll(fds, count, timeoutMs) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t n = 0;
            [[maybe_unused]] const ssize_t r = ::read(shared_.wake, &n, sizeof n);
        }
        bool any = false;
        for (nfds_t i = 1; i < count; ++i)
            if (fds[i].revents) {
                any = true;
                ares_process_fd(channel_,
                                fds[i].revents & (POLLIN | POLLERR | POLLHUP) ? fds[i].fd
                                                                              : ARES_SOCKET_BAD,
                                fds[i].revents & POLLOUT ? fds[i].fd : ARES_SOCKET_BAD);
            }
        // Nothing ready means the poll timed out; processing with no socket lets c-ares expire or
        // retry its questions.
        if (!any)
            ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // the timeouts
        // Once a timeout or refusal has made the server silent, every question still out ends
        // through its callback with an empty answer.
        if (silent_ && inFlight_ > 0)
            ares_cancel(channel_); // the rest is answered empty through its callbacks
    }

    void Sleep(int timeoutMs) {
        pollfd wake{shared_.wake, POLLIN, 0};
        if (::poll(&wake, 1, timeoutMs) > 0) {
            uint64_t n = 0;
            [[maybe_unused]] const ssize_t r = ::read(shared_.wake, &n, sizeof n);
        }
    }

    static void Answered(void* arg, int status, int /*timeouts*/, unsigned char* buffer,
                         int length) {
        // Frees the Query on every path out of the callback.
        std::unique_ptr<Query> query(static_cast<Query*>(arg));
        Worker& self = *query->worker;
        --self.inFlight_;
        // No answer to the last try, or nobody listening: the server is not asked again.
        if (status == ARES_ETIMEOUT || status == ARES_ECONNREFUSED)
            self.silent_ = true;
        std::vector<std::string> texts;
        if (status == ARES_SUCCESS)
            texts = Records(buffer, length);
        if (!query->address.empty())
            self.OriginAnswered(query->address, texts);
        else
            self.NameAnswered(query->number, texts);
    }

    // The TXT records of an answer, each record's strings joined.
    static std::vector<std::string> Records(const unsigned char* buffer, int length) {
        std::vector<std::string> records;
        ares_txt_ext* first = nullptr;
        if (ares_parse_txt_reply_ext(buffer, length, &first) != ARES_SUCCESS)
            return records;
        // At most eight records; a string starting a record, or the first string, opens a new one.
        // A string that would take its record past kMaxAsnTxtBytes + 1 bytes is left out.
        for (const ares_txt_ext* t = first; t && records.size() < 8; t = t->next) {
            if (t->record_start || records.empty())
                records.emplace_back();
            if (records.back().size() + t->length <= kMaxAsnTxtBytes + 1)
                records.back().append(reinterpret_cast<const char*>(t->txt), t->length);
        }
        ares_free_data(first);
        return records;
    }

    void OriginAnswered(const std::string& address, const std::vector<std::string>& records) {
        AsnInfo info;
        for (const auto& record : records) {
            const std::optional<AsnOrigin> origin = ParseOriginTxt(record);
            if (!origin)
                continue;
            // The first record that parses gives the number and prefix; numbers gathers the
            // distinct ones of all records in first-seen order, up to kMaxAsnNumbers. Records
            // "64500 64501" and "64501" give 64500 with numbers {64500, 64501}.
            if (!info.number) {
                info.number = origin->numbers.front();
                info.prefix = origin->prefix;
            }
            for (const uint32_t n : origin->numbers)
                if (info.numbers.size() < kMaxAsnNumbers &&
                    std::find(info.numbers.begin(), info.numbers.end(), n) == info.numbers.end())
                    info.numbers.push_back(n);
        }
        if (!info.number || stopping_) {
            Answer(address, info);
            return;
        }
        // A name found earlier answers a later address with the same number without a question.
        NameState& state = names_[*info.number];
        if (state.done) {
            info.name = state.name;
            Answer(address, info);
            return;
        }
        state.waiting.push_back(address);
        pendingInfo_[address] = info;
        // Only the first waiting address sends the name question; the others are answered with it.
        if (state.waiting.size() > 1)
            return; // asked already
        // No question to a silent server: the waiting addresses are answered without a name.
        if (silent_) {
            NameAnswered(*info.number, {});
            return;
        }
        Ask(AsNameQueryName(*info.number, settings_.zones), new Query{this, {}, *info.number});
    }

    void NameAnswered(uint32_t number, const std::vector<std::string>& records) {
        NameState& state = names_[number];
        for (const auto& record : records)
            if (state.name = ParseAsNameTxt(record, number); !state.name.empty())
                break;
        state.done = true;
        // Waiting is emptied as it is read, so each address is answered once.
        for (const auto& address : std::exchange(state.waiting, {})) {
            AsnInfo info = std::move(pendingInfo_[address]);
            pendingInfo_.erase(address);
            info.name = state.name;
            Answer(address, std::move(info));
        }
    }

    void Answer(const std::string& address, AsnInfo info) {
        {
            std::lock_guard lock(shared_.mutex);
            shared_.resolved.emplace_back(address, std::move(info));
        }
        // Signalled after the lock is released; the owner's poll on Descriptor wakes.
        Shared::Signal(shared_.ready);
    }

    Shared& shared_;
    const AsnLookupSettings settings_;
    ares_channel channel_ = nullptr;
    int inFlight_ = 0;
    bool silent_ = false;
    bool stopping_ = false;
    std::map<uint32_t, NameState> names_;
    std::map<std::string, AsnInfo> pendingInfo_;
};

AsnResolver::AsnResolver(AsnLookupSettings settings) : shared_(std::make_shared<Shared>()) {
    // The thread holds its own reference to the shared state.
    shared_->thread = std::thread([shared = shared_, settings = std::move(settings)]() mutable {
        Worker(*shared, std::move(settings)).Run();
    });
}

// The worker sees the stop at the top of its next loop; answers not yet taken are dropped with the
// shared state.
AsnResolver::~AsnResolver() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    Shared::Signal(shared_->wake);
    shared_->thread.join();
}

void AsnResolver::Request(const std::string& address) {
    {
        std::lock_guard lock(shared_->mutex);
        // An empty address or one asked before is ignored, and the thread is not woken.
        if (address.empty() || !shared_->asked.insert(address).second)
            return;
        shared_->queue.push_back(address);
    }
    Shared::Signal(shared_->wake);
}

std::vector<std::pair<std::string, AsnInfo>> AsnResolver::TakeResolved() {
    uint64_t count = 0;
    // The count is cleared before the list is taken, so an answer added after the take signals
    // again and the next poll wakes. The descriptor is non-blocking: with nothing signalled the
    // read returns at once.
    [[maybe_unused]] const ssize_t n = ::read(shared_->ready, &count, sizeof count);
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->resolved, {});
}

// The owner polls this for readability, then calls TakeResolved.
int AsnResolver::Descriptor() const {
    return shared_->ready;
}

#include "LabDnsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "Lab.h"

namespace {

using Clock = std::chrono::steady_clock;
// DNS record type numbers as they appear in questions and answers.
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypePtr = 12;
constexpr uint16_t kTypeTxt = 16;

// Both stored keys and asked names pass through here, so names compare regardless of ASCII case.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

void WriteResolvConf(const std::string& content) {
    std::ofstream out("/etc/resolv.conf", std::ios::trunc); // a bind mount: write in place
    out << content;
    out.close();
    if (!out)
        throw std::runtime_error("lab: cannot write /etc/resolv.conf");
}

// Big-endian: 0x1234 is written as 0x12, then 0x34.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v & 0xFF));
}

// Each dot-separated label becomes a length byte and its bytes, ending with the root's zero byte.
// "a.lab" becomes 1 a 3 l a b 0. A trailing dot adds nothing, and an empty name is the single zero
// byte.
std::vector<uint8_t> EncodeName(const std::string& name) {
    std::vector<uint8_t> out;
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        out.push_back(uint8_t(dot - start));
        out.insert(out.end(), name.begin() + long(start), name.begin() + long(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

// A finished reply waiting for its due time, with the client address it goes back to.
struct Pending {
    Clock::time_point due;
    sockaddr_in to;
    std::vector<uint8_t> reply;
};

} // namespace

LabDnsServer::LabDnsServer(std::chrono::milliseconds delay) : delay_(delay) {
    // The check comes before binding, so the machine's own resolv.conf is never rewritten.
    if (!lab::InLab())
        throw std::runtime_error("LabDnsServer: only inside the lab");
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        throw std::runtime_error(std::string("LabDnsServer: bind 127.0.0.1:53: ") +
                                 std::strerror(errno));
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    // The timeout is in whole seconds: the delay's seconds plus three, so delayed answers arrive
    // in time. A 2500 ms delay gives timeout:5.
    const long timeout = delay.count() / 1000 + 3;
    WriteResolvConf("nameserver 127.0.0.1\noptions timeout:" + std::to_string(timeout) +
                    " attempts:1\n");
    // Names missing from /etc/hosts now reach this server.
    lab::SetHostsLookup("files dns");
    // The thread starts last, once both descriptors it polls exist.
    thread_ = std::thread([this] { Serve(); });
}

LabDnsServer::~LabDnsServer() {
    const uint64_t one = 1;
    // Writing to the eventfd makes it readable, which Serve takes as the signal to stop.
    if (::write(stopFd_, &one, sizeof one) < 0) {
    }
    // Joining first means Serve never polls a descriptor that has already been closed.
    thread_.join();
    ::close(stopFd_);
    ::close(fd_);
    try {
        // Restores lookups from /etc/hosts alone and a one-second resolver timeout.
        lab::SetHostsLookup("files");
        WriteResolvConf("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    } catch (...) {
    }
}

void LabDnsServer::Add(const std::string& name, const std::string& address) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        throw std::invalid_argument("LabDnsServer: not an address: " + address);
    const auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
    const std::string ptr = std::to_string(b[3]) + "." + std::to_string(b[2]) + "." +
                            std::to_string(b[1]) + "." + std::to_string(b[0]) + ".in-addr.arpa";
    std::lock_guard lock(mutex_);
    // A later Add for the same name replaces its address; the reverse entry keeps the name as
    // given.
    forward_[Lower(name)] = address;
    reverse_[ptr] = name;
}

void LabDnsServer::AddTxt(const std::string& name, const std::string& text) {
    std::lock_guard lock(mutex_);
    // The text may be any length; Serve splits it into 255-byte pieces.
    texts_[Lower(name)] = text;
}

void LabDnsServer::Serve() {
    std::deque<Pending> pending; // in due order: every answer has the same delay
    for (;;) {
        // With nothing pending, poll waits indefinitely. Otherwise it waits until the earliest
        // reply is due, rounded up so poll does not wake before the reply is due.
        int timeout = -1;
        if (!pending.empty()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now());
            timeout = int(std::max<long>(0, long(left.count())));
        }
        pollfd p[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // An interrupted poll counts as a wake-up; any other poll error ends the thread.
        if (::poll(p, 2, timeout) < 0 && errno != EINTR)
            return;
        // Stop is checked before sending, so replies still queued at shutdown are dropped.
        if (p[1].revents)
            return;
        // Everything now due is sent, earliest first; sendto failures are ignored.
        while (!pending.empty() && pending.front().due <= Clock::now()) {
            const Pending& out = pending.front();
            ::sendto(fd_, out.reply.data(), out.reply.size(), 0,
                     reinterpret_cast<const sockaddr*>(&out.to), sizeof out.to);
            pending.pop_front();
        }
        if (!(p[0].revents & POLLIN))
            continue;

        uint8_t q[512];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_, q, sizeof q, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        // A query needs at least the 12-byte header and exactly one question (the count in bytes 4
        // and 5). Anything else is dropped without a reply.
        if (n < 12 || (q[4] << 8 | q[5]) != 1)
            continue;
        // Well-formed questions are counted even when silent_ leaves them unanswered.
        ++queries_;
        if (silent_)
            continue;
        // The one question: labels up to the root, then type and class.
        size_t pos = 12;
        std::string name;
        // Reading stops at a length byte of 64 or more, such as a compression pointer, or at a
        // label running past the end. The next check then drops the query, since the byte there is
        // not zero.
        while (pos < size_t(n) && q[pos] != 0 && q[pos] < 64) {
            const size_t length = q[pos];
            if (pos + 1 + length > size_t(n))
                break;
            if (!name.empty())
                name += '.';
            name.append(reinterpret_cast<const char*>(q + pos + 1), length);
            pos += 1 + length;
        }
        // The root byte plus two bytes each of type and class must fit; questionEnd points just
        // past the class.
        if (pos + 5 > size_t(n) || q[pos] != 0)
            continue;
        const size_t questionEnd = pos + 5;
        const uint16_t type = uint16_t(q[pos + 1] << 8 | q[pos + 2]);
        name = Lower(name);

        std::vector<uint8_t> rdata;
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            // Tables are tried in order: forward, reverse, then text. A name found in any of them
            // is known for every type, but only the matching type gets data; other types get an
            // empty answer with rcode 0.
            if (auto f = forward_.find(name); f != forward_.end()) {
                known = true;
                if (type == kTypeA) {
                    in_addr a{};
                    inet_pton(AF_INET, f->second.c_str(), &a);
                    const auto* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
                    rdata.assign(b, b + 4);
                }
            } else if (auto r = reverse_.find(name); r != reverse_.end()) {
                known = true;
                if (type == kTypePtr)
                    rdata = EncodeName(r->second);
            } else if (auto t = texts_.find(name); t != texts_.end()) {
                known = true;
                // Text is cut into strings of at most 255 bytes, each with a length byte: 600
                // bytes become 255, 255 and 90. The at == 0 term lets an empty text still give one
                // empty string, so it is answered with a record.
                for (size_t at = 0; type == kTypeTxt && (at == 0 || at < t->second.size());
                     at += 255) {
                    const std::string piece = t->second.substr(at, 255);
                    rdata.push_back(uint8_t(piece.size()));
                    rdata.insert(rdata.end(), piece.begin(), piece.end());
                }
            }
        }
        // The reply starts with the query's id so the resolver can match it.
        std::vector<uint8_t> reply(q, q + 2);                  // id
        reply.push_back(uint8_t(0x80 | 0x04 | (q[2] & 0x01))); // answer, authoritative, RD
        // rcode 3 (NXDOMAIN) is given only for names found in no table.
        reply.push_back(uint8_t(0x80 | (known ? 0 : 3)));      // RA, rcode
        Put16(reply, 1);                                       // questions
        Put16(reply, rdata.empty() ? 0 : 1);                   // answers
        Put16(reply, 0);
        Put16(reply, 0);
        // The question is copied unchanged, including its original letter case.
        reply.insert(reply.end(), q + 12, q + questionEnd);
        if (!rdata.empty()) {
            // Bytes 12 and up hold the copied question, so this compression pointer reuses its
            // name.
            Put16(reply, 0xC00C); // the question's name
            Put16(reply, type);
            Put16(reply, 1);
            // The 32-bit TTL is written as two 16-bit halves, 0 and 60, giving 60 seconds.
            Put16(reply, 0);
            Put16(reply, 60); // TTL
            Put16(reply, uint16_t(rdata.size()));
            reply.insert(reply.end(), rdata.begin(), rdata.end());
        }
        // Every reply gets the same delay, so appending keeps the queue in due order.
        pending.push_back({Clock::now() + delay_, from, std::move(reply)});
    }
}

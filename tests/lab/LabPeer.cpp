/*
 * Plays the far side of pings through a TUN device. The constructor creates and addresses the
 * interface, adds routes that steer chosen destinations into it, and starts a thread running Loop.
 * Loop reads each datagram the kernel writes into the TUN; HandleDatagram records it and, for an
 * echo request, picks a script through ChooseScript and turns each action into a reply datagram
 * queued in pending_ with its due time. Loop sends queued datagrams as they fall due and otherwise
 * sleeps in poll until the next one, new input or Wake. mutex_ guards the scripts, received
 * packets and counters shared with test threads; pending_, order_ and identification_ are used
 * only on the loop thread.
 */
#include "LabPeer.h"

#include "Lab.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// IP protocol number of ICMP, and below it the IPv6 next-header value of ICMPv6.
constexpr uint8_t kIcmp = 1;
constexpr uint8_t kIcmp6 = 58;
// An ICMPv6 error must fit the IPv6 minimum MTU: 1280 less the 40-byte header and 8 bytes of
// ICMPv6 header.
constexpr size_t kIcmp6MaxQuote = 1232;

// memcpy keeps the four bytes in network order and avoids an unaligned read from the buffer.
uint32_t AddressAt(const std::vector<uint8_t>& datagram, size_t offset) {
    uint32_t address;
    std::memcpy(&address, datagram.data() + offset, 4);
    return address;
}

lab::Ipv6Address Address6At(const std::vector<uint8_t>& datagram, size_t offset) {
    lab::Ipv6Address address;
    std::memcpy(address.data(), datagram.data() + offset, 16);
    return address;
}

// Low byte first, the order SequenceLowByteFirst reads back.
void PutLowFirst16(std::vector<uint8_t>& icmp, size_t offset, uint16_t value) {
    icmp[offset] = static_cast<uint8_t>(value);
    icmp[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Big-endian, for the second word of an ICMPv6 error (MTU or pointer).
void PutBig32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The request's ICMP message turned into an echo reply of the family's type, checksum unset.
std::vector<uint8_t> Mirror(const LabPacket& request, uint8_t replyType) {
    // Only echo requests reach this, and IsEchoRequest guarantees at least 8 bytes, so writing
    // bytes 0 and 1 stays in range; identifier, sequence and data are kept from the request.
    const auto requestIcmp = request.Icmp();
    std::vector<uint8_t> mirror(requestIcmp.begin(), requestIcmp.end());
    mirror[0] = replyType;
    mirror[1] = 0;
    return mirror;
}

// The ICMP message that answers one IPv4 request as the action says, or nothing.
std::vector<uint8_t> AnswerMessage(const LabPeerAction& action, const LabPacket& request) {
    // Type 0 is the IPv4 echo reply. The sequence is read low byte first so arithmetic works on
    // the program's value: bytes 05 00 read as 5, and OtherSequence then writes 4 as 04 00.
    std::vector<uint8_t> mirror = Mirror(request, 0);
    const uint16_t sequence = request.SequenceLowByteFirst();

    using Kind = LabPeerAction::Kind;
    switch (action.kind) {
    case Kind::EchoReply:
        lab::FinishIcmpChecksum(mirror);
        return mirror;
    case Kind::OtherSequence:
        // Without an explicit sequence the previous one is used; a sequence of 0 wraps to 65535.
        PutLowFirst16(mirror, 6, action.sequence.value_or(static_cast<uint16_t>(sequence - 1)));
        lab::FinishIcmpChecksum(mirror);
        return mirror;
    case Kind::UnrelatedEcho:
        // Inverting both identifier bytes makes an identifier that differs from the request's in
        // every bit, and the sequence is moved by 1000 as well.
        mirror[4] ^= 0xFF;
        mirror[5] ^= 0xFF;
        PutLowFirst16(mirror, 6, static_cast<uint16_t>(sequence + 1000));
        lab::FinishIcmpChecksum(mirror);
        return mirror;
    case Kind::TimestampReply: {
        // A 20-byte timestamp reply (type 14) whose timestamps are all zero, with the inverted
        // identifier and the sequence plus 2000.
        std::vector<uint8_t> stamp(20, 0);
        stamp[0] = 14;
        stamp[4] = static_cast<uint8_t>(mirror[4] ^ 0xFF);
        stamp[5] = static_cast<uint8_t>(mirror[5] ^ 0xFF);
        PutLowFirst16(stamp, 6, static_cast<uint16_t>(sequence + 2000));
        lab::FinishIcmpChecksum(stamp);
        return stamp;
    }
    case Kind::Truncated: {
        // totalBytes counts the 20-byte IP header as well. E.g. 24 leaves a 4-byte message of
        // type, code and checksum; 20 or less leaves an empty message, whose checksum is skipped.
        // A size larger than the request pads with zeros.
        const int icmpBytes = std::max(0, action.totalBytes - 20);
        mirror.resize(static_cast<size_t>(icmpBytes), 0);
        lab::FinishIcmpChecksum(mirror);
        return mirror;
    }
    case Kind::Error:
    case Kind::Redirect: {
        // An 8-byte error header followed by the request datagram, IP header included; a negative
        // quoteBytes quotes all of it. For a redirect, the gateway goes into bytes 4 to 7 in
        // network order.
        std::vector<uint8_t> report(8, 0);
        report[0] = action.type;
        report[1] = action.code;
        if (action.kind == Kind::Redirect) {
            const uint32_t gateway = lab::ParseAddress(action.gateway);
            std::memcpy(report.data() + 4, &gateway, 4);
        }
        size_t quote = request.bytes.size();
        if (action.quoteBytes >= 0)
            quote = std::min(quote, static_cast<size_t>(action.quoteBytes));
        report.insert(report.end(), request.bytes.begin(),
                      request.bytes.begin() + static_cast<std::ptrdiff_t>(quote));
        lab::FinishIcmpChecksum(report);
        return report;
    }
    case Kind::Custom: {
        // The bytes are sent as given; the checksum is filled in only when fillChecksum asks for
        // it.
        std::vector<uint8_t> message = action.icmp;
        if (action.fillChecksum)
            lab::FinishIcmpChecksum(message);
        return message;
    }
    }
    return {};
}

struct Icmp6Error {
    uint8_t type;
    uint8_t code;
    uint32_t word; // the second word: MTU or pointer
};

// The ICMPv6 error that stands for an action written with IPv4 types and codes.
Icmp6Error MapError(const LabPeerAction& action) {
    // With icmp6 set, type and code are already ICMPv6 and the MTU is used as the second word.
    // Otherwise IPv4 time exceeded (11) becomes type 3 and parameter problem (12) becomes type 4,
    // other non-3 types pass through, and destination-unreachable codes follow the table. E.g.
    // IPv4 3/4 becomes packet too big with an MTU of 1280.
    if (action.icmp6)
        return {action.type, action.code, action.mtu};
    if (action.type == 11)
        return {3, action.code, 0};
    if (action.type == 12)
        return {4, action.code, 0};
    if (action.type != 3)
        return {action.type, action.code, 0};
    switch (action.code) {
    case 0:
    case 6:
    case 11:
        return {1, 0, 0}; // no route to destination
    case 1:
    case 7:
    case 12:
        return {1, 3, 0}; // address unreachable
    case 2:
        return {4, 1, 6}; // unrecognised next header, pointing at the next header field
    case 3:
        return {1, 4, 0}; // port unreachable
    case 4:
        return {2, 0, 1280}; // packet too big
    case 5:
        return {1, 5, 0}; // source address failed ingress/egress policy
    case 8:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
        return {1, 1, 0}; // administratively prohibited
    default:
        // Codes the table does not name keep their number under ICMPv6 type 1.
        return {1, action.code, 0};
    }
}

// The ICMPv6 message that answers one IPv6 request as the action says (checksum unset), or
// nothing.
std::optional<std::vector<uint8_t>> AnswerMessage6(const LabPeerAction& action,
                                                   const LabPacket& request) {
    // 129 is the ICMPv6 echo reply. Checksums are left to HandleDatagram, which knows the reply's
    // source address needed for the pseudo-header.
    std::vector<uint8_t> mirror = Mirror(request, 129);
    const uint16_t sequence = request.SequenceLowByteFirst();

    using Kind = LabPeerAction::Kind;
    switch (action.kind) {
    case Kind::EchoReply:
        return mirror;
    case Kind::OtherSequence:
        PutLowFirst16(mirror, 6, action.sequence.value_or(static_cast<uint16_t>(sequence - 1)));
        return mirror;
    case Kind::UnrelatedEcho:
        mirror[4] ^= 0xFF;
        mirror[5] ^= 0xFF;
        PutLowFirst16(mirror, 6, static_cast<uint16_t>(sequence + 1000));
        return mirror;
    case Kind::Truncated:
        // Here the 40-byte IPv6 header is taken off totalBytes.
        mirror.resize(static_cast<size_t>(std::max(0, action.totalBytes - 40)), 0);
        return mirror;
    case Kind::Error: {
        const Icmp6Error error = MapError(action);
        std::vector<uint8_t> report(8, 0);
        report[0] = error.type;
        report[1] = error.code;
        PutBig32(report, 4, error.word);
        // Capping at kIcmp6MaxQuote before quoteBytes applies keeps the whole reply within 40 + 8
        // + 1232 = 1280 bytes.
        size_t quote = std::min(request.bytes.size(), kIcmp6MaxQuote);
        if (action.quoteBytes >= 0)
            quote = std::min(quote, static_cast<size_t>(action.quoteBytes));
        report.insert(report.end(), request.bytes.begin(),
                      request.bytes.begin() + static_cast<std::ptrdiff_t>(quote));
        return report;
    }
    case Kind::Custom:
        return action.icmp;
    // These kinds have no ICMPv6 form; HandleDatagram skips the action.
    case Kind::Redirect:
    case Kind::TimestampReply:
        return std::nullopt;
    }
    return std::nullopt;
}

// Checks that the addresses an action names belong to the destination's family, so that a
// mistake shows where the script is set rather than as silence.
void CheckScript(const std::string& destination, const LabPeerScript& script) {
    // Runs before a script is stored and throws std::invalid_argument: the from address must be of
    // the destination's family and parse, and an IPv4 redirect's gateway must parse.
    const bool ipv6 = lab::IsIpv6Address(destination);
    for (const auto& action : script) {
        if (!action.from.empty() && lab::IsIpv6Address(action.from) != ipv6)
            throw std::invalid_argument("lab: source " + action.from + " is not of the family of " +
                                        destination);
        if (!action.from.empty())
            lab::NormalizeAddress(action.from);
        if (action.kind == LabPeerAction::Kind::Redirect && !ipv6)
            lab::ParseAddress(action.gateway);
    }
}

} // namespace

LabPeer::LabPeer(LabPeerConfig config) : config_(std::move(config)) {
    // All checks run before any descriptor is opened. The device name needs room for the
    // terminating NUL in ifr_name, which the zeroed ifreq supplies; localAddress must be IPv4, and
    // localAddress6 may be empty.
    if (!lab::InLab())
        throw std::runtime_error("lab: LabPeer refused outside the lab (SONDREL_IN_LAB is not 1)");
    if (config_.device.empty() || config_.device.size() >= IFNAMSIZ)
        throw std::invalid_argument("lab: bad TUN device name: " + config_.device);
    lab::ParseAddress(config_.localAddress);
    if (!config_.localAddress6.empty())
        lab::ParseAddress6(config_.localAddress6);

    // Non-blocking, so Loop's read loop stops once the device is drained instead of blocking.
    tun_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (tun_ < 0)
        throw std::runtime_error(std::string("lab: cannot open /dev/net/tun: ") +
                                 std::strerror(errno));
    ifreq request{};
    // IFF_NO_PI gives bare IP datagrams with no packet-info prefix, the form LabPacket parses.
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, config_.device.c_str(), config_.device.size());
    // tun_ is closed here because the cleanup in the try block below does not cover this step.
    if (ioctl(tun_, TUNSETIFF, &request) != 0) {
        const std::string error = std::strerror(errno);
        close(tun_);
        throw std::runtime_error("lab: TUNSETIFF " + config_.device + ": " + error);
    }
    // The eventfd lets other threads interrupt Loop's poll.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // If any step below throws, both descriptors are closed and the exception is rethrown; no
    // thread is started.
    try {
        if (wake_ < 0)
            throw std::runtime_error(std::string("lab: eventfd: ") + std::strerror(errno));
        const std::string& dev = config_.device;
        const std::string conf = "/proc/sys/net/ipv4/conf/" + dev;
        const std::string conf6 = "/proc/sys/net/ipv6/conf/" + dev;
        // No route changes from scripted redirects.
        lab::Run("echo 0 > " + conf + "/accept_redirects && echo 0 > " + conf + "/rp_filter");
        if (config_.localAddress6.empty()) {
            // Without an IPv6 address, IPv6 is switched off on the device; a failure there is
            // ignored by the shell's "|| true".
            lab::Run("{ echo 1 > " + conf6 + "/disable_ipv6; } 2>/dev/null || true");
        } else {
            // IPv6 without chatter into the TUN (no link-local address, no router
            // solicitations) and without duplicate address detection, which would keep the
            // address tentative for seconds.
            lab::Run("echo 0 > " + conf6 + "/disable_ipv6 && echo 0 > " + conf6 +
                     "/accept_dad && echo 0 > " + conf6 + "/accept_ra && echo 0 > " + conf6 +
                     "/router_solicitations && echo 1 > " + conf6 + "/addr_gen_mode");
            lab::Run("ip -6 addr add " + config_.localAddress6 + "/128 dev " + dev + " nodad");
        }
        // A /32 address, so only the routes below send traffic into the TUN, each with the local
        // address as source.
        lab::Run("ip addr add " + config_.localAddress + "/32 dev " + dev);
        lab::Run("ip link set " + dev + " up");
        for (const auto& route : config_.routes)
            lab::Run("ip route add " + route + " dev " + dev + " src " + config_.localAddress);
        if (!config_.localAddress6.empty())
            for (const auto& route : config_.routes6)
                lab::Run("ip -6 route add " + route + " dev " + dev + " src " +
                         config_.localAddress6);
    } catch (...) {
        if (wake_ >= 0)
            close(wake_);
        close(tun_);
        throw;
    }
    // The thread starts last, once tun_ and wake_ are both valid.
    thread_ = std::thread([this] { Loop(); });
}

LabPeer::~LabPeer() {
    {
        // stop_ is set under the mutex, then Wake makes a poll with no timeout return. The thread
        // is joined before the descriptors close, so Loop never uses a closed one.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    Wake();
    if (thread_.joinable())
        thread_.join();
    close(wake_);
    close(tun_);
}

void LabPeer::Wake() {
    const uint64_t one = 1;
    // Adds 1 to the eventfd counter; the result is ignored because poll needs only a non-zero
    // counter.
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void LabPeer::Script(const std::string& destination, LabPeerScript script) {
    // The destination is normalised so any text form matches what packet.Destination() yields; a
    // new script replaces the address's old one.
    const std::string address = lab::NormalizeAddress(destination);
    CheckScript(address, script);
    std::lock_guard lock(mutex_);
    scripts_[address] = std::move(script);
}

void LabPeer::ScriptNext(const std::string& destination, LabPeerScript script) {
    const std::string address = lab::NormalizeAddress(destination);
    CheckScript(address, script);
    std::lock_guard lock(mutex_);
    // Queued scripts are taken one per echo request, oldest first, and then fall back to the rest
    // of the order in ChooseScript.
    nextScripts_[address].push_back(std::move(script));
}

void LabPeer::ScriptTtl(const std::string& destination, uint8_t ttl, LabPeerScript script) {
    const std::string address = lab::NormalizeAddress(destination);
    CheckScript(address, script);
    std::lock_guard lock(mutex_);
    ttlScripts_[{address, ttl}] = std::move(script);
}

void LabPeer::ScriptTtlEach(const std::string& destination, uint8_t ttl, ScriptChooser choose) {
    const std::string address = lab::NormalizeAddress(destination);
    std::lock_guard lock(mutex_);
    // The chooser is called with 0, 1, 2... for successive requests, and this resets the count.
    // Its scripts are not passed through CheckScript; an action that fails to build later is
    // counted in SendFailures.
    ttlChoosers_[{address, ttl}] = std::move(choose);
    ttlChosen_[{address, ttl}] = 0;
}

void LabPeer::ScriptDefault(LabPeerScript script) {
    std::lock_guard lock(mutex_);
    defaultScript_ = std::move(script);
}

// Resets the chooser counts too; received packets and replies already queued are kept.
void LabPeer::ClearScripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    nextScripts_.clear();
    ttlScripts_.clear();
    ttlChoosers_.clear();
    ttlChosen_.clear();
    defaultScript_.clear();
}

std::vector<LabPacket> LabPeer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

namespace {

bool IsEchoRequest(const LabPacket& packet) {
    return packet.IsEchoRequest();
}

} // namespace

std::vector<LabPacket> LabPeer::EchoRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<LabPacket> requests;
    std::copy_if(received_.begin(), received_.end(), std::back_inserter(requests), IsEchoRequest);
    return requests;
}

// Destination() yields inet_ntop text, so the argument is normalised before comparing.
std::vector<LabPacket> LabPeer::EchoRequestsTo(const std::string& destination) const {
    const std::string normal = lab::NormalizeAddress(destination);
    auto requests = EchoRequests();
    std::erase_if(requests, [&](const auto& packet) { return packet.Destination() != normal; });
    return requests;
}

bool LabPeer::WaitForEchoRequests(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked again on each notify from HandleDatagram and the call returns false
    // on timeout; it counts every echo request received since the last ClearReceived.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(
                   std::count_if(received_.begin(), received_.end(), IsEchoRequest)) >= count;
    });
}

bool LabPeer::WaitForEchoRequestsTo(const std::string& destination, size_t count,
                                    int timeoutMs) const {
    const std::string normal = lab::NormalizeAddress(destination);
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(
                   std::count_if(received_.begin(), received_.end(), [&](const LabPacket& packet) {
                       return IsEchoRequest(packet) && packet.Destination() == normal;
                   })) >= count;
    });
}

void LabPeer::ClearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

size_t LabPeer::SentCount() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

size_t LabPeer::SendFailures() const {
    std::lock_guard lock(mutex_);
    return sendFailures_;
}

// Order of precedence: TTL chooser, TTL script, front of the next-script queue, per-destination
// script, default. E.g. with both ScriptNext and Script set, the first request takes the queued
// script and later ones the fixed one. The chooser runs while mutex_ is held, so it must not call
// LabPeer methods that lock mutex_, a non-recursive std::mutex.
LabPeerScript LabPeer::ChooseScript(const std::string& destination, uint8_t ttl) {
    std::lock_guard lock(mutex_);
    if (auto it = ttlChoosers_.find({destination, ttl}); it != ttlChoosers_.end())
        return it->second(ttlChosen_[{destination, ttl}]++);
    if (auto it = ttlScripts_.find({destination, ttl}); it != ttlScripts_.end())
        return it->second;
    if (auto it = nextScripts_.find(destination); it != nextScripts_.end() && !it->second.empty()) {
        LabPeerScript script = std::move(it->second.front());
        it->second.pop_front();
        return script;
    }
    if (auto it = scripts_.find(destination); it != scripts_.end())
        return it->second;
    return defaultScript_;
}

void LabPeer::HandleDatagram(std::vector<uint8_t> bytes) {
    // Datagrams of neither family are dropped before recording; others are recorded first and
    // waiters notified after the lock is released. Only echo requests are answered.
    LabPacket packet{std::move(bytes), std::chrono::steady_clock::now()};
    if (!packet.HeaderLength())
        return; // garbage: nothing the lab scripts
    {
        std::lock_guard lock(mutex_);
        received_.push_back(packet);
    }
    arrived_.notify_all();
    if (!IsEchoRequest(packet))
        return;

    const LabPeerScript script = ChooseScript(packet.Destination(), packet.Ttl());
    // Each action's due time is measured from the request's arrival, so delays do not add up
    // across the actions of a script.
    const auto due = [&](const LabPeerAction& action) {
        return packet.received + std::chrono::milliseconds(action.delayMs);
    };
    for (const auto& action : script) {
        try {
            if (packet.IsIpv6()) {
                std::optional<std::vector<uint8_t>> answer = AnswerMessage6(action, packet);
                if (!answer)
                    continue; // no ICMPv6 counterpart
                std::vector<uint8_t>& message = *answer;
                // Replies go back to the request's source; with no from, they appear to come from
                // the address the request was sent to.
                const lab::Ipv6Address requestSource = Address6At(packet.bytes, 8);
                const lab::Ipv6Address source = action.from.empty()
                                                    ? Address6At(packet.bytes, 24)
                                                    : lab::ParseAddress6(action.from);
                // Every kind but Custom always gets its ICMPv6 checksum here, over the reply's own
                // source and destination.
                if (action.kind != LabPeerAction::Kind::Custom || action.fillChecksum)
                    lab::FinishIcmp6Checksum(message, source, requestSource);
                // order_ breaks ties so that replies due at the same moment go out in script
                // order.
                pending_.push_back(
                    {due(action), order_++,
                     lab::BuildIpv6(source, requestSource, action.ttl, kIcmp6, message)});
            } else {
                const std::vector<uint8_t> message = AnswerMessage(action, packet);
                const uint32_t requestSource = AddressAt(packet.bytes, 12);
                const uint32_t source = action.from.empty() ? AddressAt(packet.bytes, 16)
                                                            : lab::ParseAddress(action.from);
                pending_.push_back({due(action), order_++,
                                    lab::BuildIpv4(source, requestSource, action.ttl, kIcmp,
                                                   message, identification_++)});
            }
        } catch (const std::exception&) {
            // A default script naming an address of the other family: count it, go on.
            std::lock_guard lock(mutex_);
            ++sendFailures_;
        }
    }
}

void LabPeer::Send(const std::vector<uint8_t>& datagram) {
    // A short or failed write counts as a failure and is not retried.
    const ssize_t written = write(tun_, datagram.data(), datagram.size());
    std::lock_guard lock(mutex_);
    if (written == static_cast<ssize_t>(datagram.size()))
        ++sent_;
    else
        ++sendFailures_;
}

void LabPeer::Loop() {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // stop_ is checked once per pass, so the destructor's Wake ends the loop at the top of
            // the next pass.
            if (stop_)
                return;
        }
        // Send what is due, earliest first, in script order among equals.
        const auto now = std::chrono::steady_clock::now();
        // The list is sorted again on each pass because HandleDatagram appends to it.
        std::sort(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        size_t sentNow = 0;
        while (sentNow < pending_.size() && pending_[sentNow].due <= now)
            Send(pending_[sentNow++].datagram);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(sentNow));

        int timeout = -1;
        if (!pending_.empty()) {
            // Rounding up keeps poll from waking just before the due time and spinning; -1 waits
            // until input or Wake.
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(pending_.front().due - now);
            timeout = static_cast<int>(std::max<int64_t>(0, wait.count()));
        }
        pollfd fds[2] = {{tun_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // A poll error other than EINTR ends the loop and the thread.
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            // Reading the eventfd resets its counter, so it does not stay readable and keep waking
            // poll.
            [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                // Reads until the device returns nothing, so all queued datagrams are handled
                // before the next send pass; 65536 bytes holds any datagram.
                const ssize_t n = read(tun_, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                HandleDatagram(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
            }
        }
    }
}

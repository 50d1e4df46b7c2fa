// Hostile input to the datagram decoder: every outer header length against every received
// length, with quoted headers of every length, placed against unmapped memory so that a read
// outside the received bytes faults in every build, sanitizers or not.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>

#include "IcmpDecoder.h"
#include "IdIcmpException.h"

namespace {

constexpr int kMaxReceived = 128;
struct Request {
    uint16_t identifier, sequence;
};
// A request as sent, and identifier and sequence 0: what a field beyond the received bytes
// would read as in a cleared buffer, so a decoder that looked there would match.
constexpr Request kRequests[] = {{0x1234, 0x0DA1}, {0, 0}};

// One page of readable memory between two inaccessible pages. Bytes are placed either flush
// against the page after (catches reads past the end) or the page before (reads in front).
class GuardedPage {
public:
    GuardedPage() {
        page_ = size_t(::sysconf(_SC_PAGESIZE));
        void* map = ::mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8_t*>(map);
        if (::mprotect(base_ + page_, page_, PROT_READ | PROT_WRITE) != 0)
            throw std::runtime_error("mprotect failed");
    }
    ~GuardedPage() { ::munmap(base_, 3 * page_); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    const uint8_t* Place(const uint8_t* bytes, int n, bool againstEnd) {
        uint8_t* at = againstEnd ? base_ + 2 * page_ - n : base_ + page_;
        std::memcpy(at, bytes, size_t(n));
        return at;
    }

private:
    size_t page_ = 0;
    uint8_t* base_ = nullptr;
};

enum class Expected { TimeOut, TooShort, NonEcho, Match, NoMatch };

uint16_t LowFirst(const uint8_t* d, int at) {
    return uint16_t(d[at] | d[at + 1] << 8);
}

// What the rules say for the first n bytes of `d`: the ICMP header at 4H must be received;
// an echo request names none (our own, looped back, is no answer); an echo reply carries
// identifier and sequence at 4H+4; every other type names a request only
// through a quote received in full (quoted IPv4 header of at least 5 words with protocol 1,
// then the first 8 bytes of an echo request). Of those, only 3 and 11 are answers.
Expected Rule(const uint8_t* d, int n, Request request) {
    if (n == 0)
        return Expected::TimeOut;
    const int icmp = 4 * (d[0] & 0x0F);
    if (n < icmp + 8)
        return Expected::TooShort;
    const uint8_t type = d[icmp];
    if (type == 8)
        return Expected::NoMatch;
    int at = icmp + 4;
    if (type != 0 && type != 8) {
        const int quoted = icmp + 8;
        if (quoted >= n || (d[quoted] & 0x0F) < 5)
            return Expected::NoMatch;
        const int quotedIcmp = quoted + 4 * (d[quoted] & 0x0F);
        if (quotedIcmp + 8 > n || d[quoted + 9] != 1 || d[quotedIcmp] != 8)
            return Expected::NoMatch;
        at = quotedIcmp + 4;
    }
    if (LowFirst(d, at) != request.identifier || LowFirst(d, at + 2) != request.sequence)
        return Expected::NoMatch;
    if (type == 0 || type == 3 || type == 11)
        return Expected::Match;
    return Expected::NonEcho;
}

std::string ByteAt(const uint8_t* d, int n, int i) {
    return std::to_string(i < n ? d[i] : 0);
}

struct Counts {
    long datagrams = 0;
    long matches = 0;
    long tooShort = 0;
    long nonEcho = 0;
};

// Decodes the first n bytes of `full` from both sides of the guarded page and checks the
// outcome against the rule.
void Check(GuardedPage& page, const uint8_t* full, int n, Request request, Counts& counts) {
    const uint16_t sequence = request.sequence;
    const Expected expected = Rule(full, n, request);
    for (const bool againstEnd : {true, false}) {
        const uint8_t* d = page.Place(full, n, againstEnd);
        TReplyStatus reply;
        reply.FromAddress = "untouched";
        reply.ByteCount = -7;
        std::string thrown;
        DecodeOutcome outcome{};
        try {
            outcome = DecodeIcmpDatagram(d, n, request.identifier, sequence, reply);
        } catch (const EIdIcmpException& e) {
            thrown = e.what();
        }
        ++counts.datagrams;
        const std::string where = "H=" + std::to_string(full[0] & 0x0F) +
                                  " n=" + std::to_string(n) +
                                  " type=" + std::to_string(full[4 * (full[0] & 0x0F)]) +
                                  (againstEnd ? " (end of page)" : " (start of page)");
        switch (expected) {
        case Expected::TooShort:
            ASSERT_EQ(thrown, "Not enough bytes received") << where;
            ++counts.tooShort;
            break;
        case Expected::NonEcho:
            ASSERT_EQ(thrown, "Non-echo type response received") << where;
            ++counts.nonEcho;
            break;
        case Expected::NoMatch:
            ASSERT_EQ(thrown, "") << where;
            ASSERT_EQ(outcome, DecodeOutcome::NotSettled) << where;
            ASSERT_EQ(reply.FromAddress, "untouched") << where;
            ASSERT_EQ(reply.ByteCount, -7) << where;
            break;
        case Expected::TimeOut:
            ASSERT_EQ(thrown, "") << where;
            ASSERT_EQ(outcome, DecodeOutcome::Settled) << where;
            ASSERT_EQ(reply.ReplyKind, rkTimeOut) << where;
            break;
        case Expected::Match: {
            ASSERT_EQ(thrown, "") << where;
            ASSERT_EQ(outcome, DecodeOutcome::Settled) << where;
            const uint8_t type = d[4 * (d[0] & 0x0F)];
            ASSERT_EQ(reply.MessageType, type) << where;
            ASSERT_EQ(reply.ReplyKind, type == 3    ? rkUnreachable
                                       : type == 11 ? rkTTLExceeded
                                                    : rkEcho)
                << where;
            ASSERT_EQ(reply.ByteCount, n) << where;
            ASSERT_EQ(reply.SequenceNumber, sequence) << where;
            ASSERT_EQ(reply.ReplyTTL, n > 8 ? d[8] : 0) << where;
            ASSERT_EQ(reply.FromAddress, ByteAt(d, n, 12) + "." + ByteAt(d, n, 13) + "." +
                                             ByteAt(d, n, 14) + "." + ByteAt(d, n, 15))
                << where;
            ++counts.matches;
            break;
        }
        }
    }
}

// How a built datagram differs from one about the request.
enum class Variant { About, OtherIdentifier, OtherSequence, QuotesUdp, QuotesEchoReply };
constexpr Variant kEchoVariants[] = {Variant::About, Variant::OtherIdentifier,
                                     Variant::OtherSequence};
constexpr Variant kReportVariants[] = {Variant::About, Variant::OtherIdentifier,
                                       Variant::OtherSequence, Variant::QuotesUdp,
                                       Variant::QuotesEchoReply};

// A 128-byte datagram with outer header length `words`, ICMP type `type`, a quoted header
// of `quotedWords`, and the request's fields (or the variant's) wherever the rule may look.
void Build(uint8_t* d, int words, uint8_t type, int quotedWords, Request request, Variant variant) {
    for (int i = 0; i < kMaxReceived; ++i)
        d[i] = uint8_t(i * 37 + 11);
    d[0] = uint8_t(0x40 | words);
    const int icmp = 4 * words;
    d[icmp] = type;
    auto set = [&](int at, uint8_t value) {
        if (at < kMaxReceived)
            d[at] = value;
    };
    auto put = [&](int at, uint16_t value) {
        set(at, uint8_t(value & 0xFF));
        set(at + 1, uint8_t(value >> 8));
    };
    const uint16_t identifier =
        variant == Variant::OtherIdentifier ? uint16_t(request.identifier + 1) : request.identifier;
    const uint16_t sequence =
        variant == Variant::OtherSequence ? uint16_t(request.sequence + 1) : request.sequence;
    int at = icmp + 4;
    if (type != 0 && type != 8) {
        const int quoted = icmp + 8;
        set(quoted, uint8_t(0x40 | quotedWords));
        set(quoted + 9, variant == Variant::QuotesUdp ? 17 : 1);
        set(quoted + 4 * quotedWords, variant == Variant::QuotesEchoReply ? 0 : 8);
        at = quoted + 4 * quotedWords + 4;
    }
    put(at, identifier);
    put(at + 2, sequence);
    d[0] = uint8_t(0x40 | words); // the fields may have landed on byte 0 for tiny headers
    d[icmp] = type;
}

} // namespace

TEST(IcmpDecoderSweep, EveryHeaderLengthAgainstEveryReceivedLength) {
    GuardedPage page;
    Counts counts;
    uint8_t full[kMaxReceived];
    for (const Request request : kRequests) {
        for (int words = 0; words <= 15; ++words) {
            for (const uint8_t type : {0, 8, 3, 11, 5, 14, 255}) {
                const bool echo = type == 0 || type == 8;
                for (int quotedWords = 0; quotedWords <= (echo ? 0 : 15); ++quotedWords) {
                    for (const Variant variant : echo ? std::span<const Variant>(kEchoVariants)
                                                      : std::span<const Variant>(kReportVariants)) {
                        Build(full, words, type, quotedWords, request, variant);
                        for (int n = 0; n <= kMaxReceived; ++n)
                            ASSERT_NO_FATAL_FAILURE(Check(page, full, n, request, counts));
                    }
                }
            }
        }
    }
    // Every branch was reached: with 16 header lengths, many datagrams settle, many are short.
    EXPECT_GT(counts.matches, 1000);
    EXPECT_GT(counts.tooShort, 1000);
    EXPECT_GT(counts.nonEcho, 1000);
    std::printf("swept %ld datagrams: %ld matched, %ld too short, %ld non-echo\n", counts.datagrams,
                counts.matches, counts.tooShort, counts.nonEcho);
}

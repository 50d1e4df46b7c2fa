#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The sequence numbers of the process's echo requests. Every request of the process carries
// one identifier, so a number that is still outstanding (sent, not yet answered or timed out)
// in any scheduler of the process is never handed out again: an answer would settle the wrong
// probe. Numbers are handed out counting up from where the last one was taken, so a command
// alone counts up where the one before it stopped, as one long-lived client would.
//
// Thread-safe; the lock is held only for the bookkeeping, never while anyone waits.
class SequenceSpace {
public:
    // `size` numbers from `first` on (modulo 2^16); the process has all 65536 of them.
    explicit SequenceSpace(uint32_t size = 65536, uint16_t first = kFirstNumber);
    SequenceSpace(const SequenceSpace&) = delete;
    SequenceSpace& operator=(const SequenceSpace&) = delete;

    // Where the process's numbers start (TIdIcmpClient::kFirstSequence).
    static constexpr uint16_t kFirstNumber = 3489;

    // The one space of the process.
    static SequenceSpace& Process();

    // The next free number, now held; none while every number is outstanding.
    std::optional<uint16_t> Take();
    // Holds `number` when it belongs to the space and is free. The count does not move: a
    // client that keeps its own counter does not push the commands' numbers on.
    bool Claim(uint16_t number);
    void Release(uint16_t number);

    // The number the next Take would give, while none is outstanding.
    uint16_t Peek() const;
    size_t Outstanding() const;
    uint32_t Size() const { return size_; }

private:
    std::optional<uint32_t> FindFreeLocked() const;
    std::optional<uint32_t> OffsetOf(uint16_t number) const;
    uint16_t NumberAt(uint32_t offset) const { return uint16_t(first_ + offset); }

    mutable std::mutex mutex_;
    const uint32_t size_;
    const uint16_t first_;
    uint32_t cursor_ = 0; // offset of the next number to try
    size_t held_ = 0;
    std::vector<bool> outstanding_; // by offset
};

/*
 * Hands out and takes back 16-bit numbers from a window of size_ values starting at first_. The
 * window is tracked by a bitmap indexed by offset, with held_ counting the set bits and cursor_
 * marking where Take resumes. Take, Claim, Release, Peek and Outstanding all lock mutex_;
 * FindFreeLocked expects the caller to hold it.
 */
#include "SequenceSpace.h"

#include <algorithm>

SequenceSpace::SequenceSpace(uint32_t size, uint16_t first)
    : size_(std::clamp<uint32_t>(size, 1, 65536)), first_(first), outstanding_(size_, false) {}

SequenceSpace& SequenceSpace::Process() {
    static SequenceSpace space;
    return space;
}

std::optional<uint32_t> SequenceSpace::OffsetOf(uint16_t number) const {
    // Wrap-around subtraction: with first_ 65530, number 4 gives offset 10.
    const uint32_t offset = uint16_t(number - first_);
    if (offset >= size_)
        return std::nullopt;
    return offset;
}

std::optional<uint32_t> SequenceSpace::FindFreeLocked() const {
    // A full space is answered without scanning.
    if (held_ >= size_)
        return std::nullopt;
    for (uint32_t i = 0; i < size_; ++i) {
        const uint32_t offset = (cursor_ + i) % size_;
        if (!outstanding_[offset])
            return offset;
    }
    return std::nullopt;
}

std::optional<uint16_t> SequenceSpace::Take() {
    const std::lock_guard<std::mutex> guard(mutex_);
    const std::optional<uint32_t> offset = FindFreeLocked();
    if (!offset)
        return std::nullopt;
    outstanding_[*offset] = true;
    ++held_;
    // The cursor moves past the taken number, so the next Take counts upward; Claim leaves the
    // cursor alone.
    cursor_ = (*offset + 1) % size_;
    return NumberAt(*offset);
}

bool SequenceSpace::Claim(uint16_t number) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const std::optional<uint32_t> offset = OffsetOf(number);
    if (!offset || outstanding_[*offset])
        return false;
    outstanding_[*offset] = true;
    ++held_;
    return true;
}

void SequenceSpace::Release(uint16_t number) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const std::optional<uint32_t> offset = OffsetOf(number);
    if (!offset || !outstanding_[*offset])
        return;
    outstanding_[*offset] = false;
    --held_;
}

uint16_t SequenceSpace::Peek() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    // When every number is held, the number at the cursor is shown.
    return NumberAt(FindFreeLocked().value_or(cursor_));
}

size_t SequenceSpace::Outstanding() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return held_;
}

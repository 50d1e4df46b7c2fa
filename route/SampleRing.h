#pragma once

#include <cstddef>
#include <vector>

// The newest `capacity` values in arrival order; the oldest goes when a new one does not fit.
// Its memory is bounded whatever the run's length, so a watch can run for hours.
template <class T> class SampleRing {
public:
    explicit SampleRing(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    void Push(const T& value) {
        if (items_.size() < capacity_) {
            items_.push_back(value);
            return;
        }
        items_[start_] = value;
        start_ = (start_ + 1) % capacity_;
    }

    size_t Size() const { return items_.size(); }
    size_t Capacity() const { return capacity_; }
    bool Empty() const { return items_.empty(); }
    // i = 0 is the oldest kept.
    const T& operator[](size_t i) const { return items_[(start_ + i) % items_.size()]; }
    const T& Back() const { return (*this)[items_.size() - 1]; }
    void Clear() {
        items_.clear();
        start_ = 0;
    }

private:
    size_t capacity_;
    size_t start_ = 0;
    std::vector<T> items_;
};

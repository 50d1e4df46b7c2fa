#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Lines handed to a host one after another, for one addition to the results pane: a host
// calls Next() Count() times, in order, and copies what it keeps (a view is valid until the
// next call). So a command need hold no table of lines, however many a server sent.
class LineBlock {
public:
    virtual ~LineBlock() = default;
    virtual size_t Count() const = 0;
    virtual std::string_view Next() = 0;
};

// Lines the caller holds as views.
class LineViews final : public LineBlock {
public:
    explicit LineViews(const std::vector<std::string_view>& lines) : lines_(lines) {}
    size_t Count() const override { return lines_.size(); }
    std::string_view Next() override { return lines_[next_++]; }

private:
    const std::vector<std::string_view>& lines_;
    size_t next_ = 0;
};

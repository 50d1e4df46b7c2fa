#pragma once

#include <cstddef>
#include <cstdint>

// Every echo request of the process carries one identifier, so commands that run at the same
// time (a window's ping beside a route being watched) keep apart by sequence number: each
// holds a lease on a block of numbers while it runs. A command alone always gets the first
// block, which goes on where the last command that held it stopped, so one front end's
// requests count up from the client's first number as one long-lived client's would.
class EchoSequenceLease {
public:
    static constexpr size_t kBlocks = 8;
    static constexpr uint16_t kBlockSize = 8192;

    EchoSequenceLease();
    ~EchoSequenceLease();
    EchoSequenceLease(const EchoSequenceLease&) = delete;
    EchoSequenceLease& operator=(const EchoSequenceLease&) = delete;

    // The number the command's first request carries.
    uint16_t First() const { return first_; }
    // Where the next holder of the block goes on (the command's next unused number).
    void ContinueAt(uint16_t next) { next_ = next; }

private:
    size_t block_;
    uint16_t first_;
    uint16_t next_;
};

#pragma once

#include <cstdint>

// The sequence numbers of one command's echo requests. Every echo request of the process
// carries one identifier, so commands running at the same time (a window's ping beside a
// route being watched, or several) must never carry the same number: each takes its numbers
// from one process-wide counter, a run of them at a time, and gives back what it did not use
// when no one has taken numbers since. A command alone thus counts up from the client's first
// number where the last one stopped, as one long-lived client would.
class EchoSequences {
public:
    EchoSequences() = default;
    ~EchoSequences();
    EchoSequences(const EchoSequences&) = delete;
    EchoSequences& operator=(const EchoSequences&) = delete;

    // The number for the next request (one a failed send may have used is not taken again).
    uint16_t Take();
    // `count` numbers in a row, for requests that go out together; the first of them.
    uint16_t TakeRun(uint16_t count);

    // Where the next command's numbers start, while none runs.
    static uint16_t Peek();

private:
    void GiveBackLocked();

    uint16_t next_ = 0; // the numbers this command holds and has not used: [next_, end_)
    uint16_t end_ = 0;
};

#pragma once

// Holds at most one operating-system socket; closes it when released or destroyed.
class TIdSocketHandle {
public:
    TIdSocketHandle() = default;
    ~TIdSocketHandle() { CloseSocket(); }
    TIdSocketHandle(const TIdSocketHandle&) = delete;
    TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

    bool HandleAllocated() const { return fd_ >= 0; }
    int Handle() const { return fd_; }
    void Allocate(int fd) { fd_ = fd; }
    // Marks the handle empty, then closes the socket; the result is ignored.
    void CloseSocket();

private:
    int fd_ = -1;
};

#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "IdIcmpReply.h"

// Pings many addresses over one raw ICMP socket: one echo request each, sent at a fixed pace,
// with every address settling when the answer about its request arrives (matched on the
// process's identifier and the request's sequence number) or when its own timeout, counted
// from its own send, runs out. Results are handed on in address order, each as soon as it
// and every address before it have settled. Single-threaded: the waits between sends call
// the thread's anti-freeze hook, so a window stays live.
class TEchoSweep {
public:
    int32_t PaceMs = 10;          // between two requests
    int32_t ReceiveTimeout = 300; // per address; an answer must come in less than this
    uint16_t FirstSequence = 1;   // the first address's request; the others count up

    // Just before the request to addresses[index] goes out.
    std::function<void(size_t index)> OnSend;
    // Once per address sent, in address order. A silent address gets the timeout answer
    // (ByteCount 0, rkTimeOut); a report quoting the request its kind (rkUnreachable,
    // rkTTLExceeded, or rkError for the other types).
    std::function<void(size_t index, const TReplyStatus& reply)> OnSettled;
    // The request could not be sent (no raw socket, a send error); the address settles as
    // silent at once.
    std::function<void(size_t index, std::exception_ptr failure)> OnSendFailed;
    // Polled between sends; once true, nothing more is sent and the sweep ends when the
    // requests already sent have settled.
    std::function<bool()> StopRequested;

    // Addresses in network byte order. Returns how many requests were sent or attempted.
    size_t Run(const std::vector<uint32_t>& addresses);
};

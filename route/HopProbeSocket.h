#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IpAddress.h"
#include "ProbeOutcome.h"

class TIdRawClient;

// The one place a route watch touches the ICMP socket layer: one socket of the target's family
// (the engine's own raw socket, a datagram socket or the helper's, whichever the process may
// have), an echo request to the target with a given TTL (hop limit) and sequence number, and
// the answers about this process's requests read without waiting.
class HopProbeSocket {
public:
    struct Reply {
        uint16_t sequence = 0;
        ProbeOutcome::Kind kind = ProbeOutcome::Kind::Lost;
        std::string from;
    };
    enum class Read {
        Nothing, // no datagram waiting
        Other,   // a datagram that is no answer to ours (another program's, or no echo)
        Answer,  // `reply` holds an answer about one of our requests
    };

    explicit HopProbeSocket(std::string target);
    ~HopProbeSocket();
    HopProbeSocket(const HopProbeSocket&) = delete;
    HopProbeSocket& operator=(const HopProbeSocket&) = delete;

    // Sends the echo request; raises the socket layer's failures.
    void Send(int ttl, uint16_t sequence);
    // The descriptor answers arrive on (for a wait); -1 before the socket is open.
    int Descriptor();
    Read Receive(Reply& reply);
    // Closes the socket at once (and the helper's, when it keeps it).
    void Close();

private:
    std::unique_ptr<TIdRawClient> client_;
    uint16_t identifier_;
    IpAddress destination_; // resolved at the first send
};

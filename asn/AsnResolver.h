#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AsnText.h"

// How the AS lookups are made: the zones, and the bound on each DNS question (c-ares doubles
// the wait at each try, so two tries of 800 ms end within 2.4 s).
struct AsnLookupSettings {
    AsnZones zones;
    int timeoutMs = 800;
    int tries = 2;
};

// The AS lookups of one run, on a thread the resolver owns, so that a slow or silent name
// server never holds up the probes. Each address's origin is asked once (by whoever requests
// it), each AS's name once for the run. Every requested address is answered exactly once,
// with an empty AsnInfo when nothing was found, the address is never asked (see
// SkipsAsnLookup) or the name server failed; a descriptor turns readable while answers wait.
// Once a question has gone unanswered to its last try the server counts as silent for the
// rest of the run: what is pending and what comes later is answered empty at once.
class AsnResolver {
public:
    explicit AsnResolver(AsnLookupSettings settings = {});
    // Ends the thread and waits for it: it never waits on anything but its own wake-up and
    // c-ares's sockets, so this returns at once.
    ~AsnResolver();
    AsnResolver(const AsnResolver&) = delete;
    AsnResolver& operator=(const AsnResolver&) = delete;

    // Queues a numeric address (as the lines show it) unless it was requested before.
    void Request(const std::string& address);
    // Answers found since the last call.
    std::vector<std::pair<std::string, AsnInfo>> TakeResolved();
    // Readable while answers wait to be taken.
    int Descriptor() const;

private:
    struct Shared;
    struct Worker;
    std::shared_ptr<Shared> shared_;
};

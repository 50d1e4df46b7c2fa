#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What became of one probe: the round it went out in, the hop (its TTL) and, when something
// answered, who and after how long.
struct ProbeOutcome {
    enum class Kind {
        TimeExceeded, // a router on the way reported the probe's end
        TargetReply,  // the target's own echo reply: the path ends at this hop
        Unreachable,  // a router reported the target unreachable: the path ends here too
        Lost,         // nothing about it came within the probe timeout
    };

    uint64_t round = 0;
    int hop = 0;
    Kind kind = Kind::Lost;
    std::string address; // empty when lost; a string, so IPv6 fits the same way
    double ms = 0;       // round-trip time, when something answered
    int flow = 0;        // UDP and TCP: the flow's index
    int flowPort = 0;    // UDP and TCP: the flow's source port (0 for ICMP echo)
};

// Where the path ends, as the probes tell it: the lowest hop the target answered at. A router
// reporting at or beyond that hop means the path has grown, and the end is unknown again until
// the target answers once more. The prober and the table follow the same rule.
class PathEnd {
public:
    void Observe(const ProbeOutcome& outcome) {
        if (outcome.kind == ProbeOutcome::Kind::TargetReply ||
            outcome.kind == ProbeOutcome::Kind::Unreachable) {
            if (!hop_ || outcome.hop < *hop_)
                hop_ = outcome.hop;
        } else if (outcome.kind == ProbeOutcome::Kind::TimeExceeded && hop_ &&
                   outcome.hop >= *hop_) {
            hop_.reset();
        }
    }
    std::optional<int> Hop() const { return hop_; }
    void Reset() { hop_.reset(); }

private:
    std::optional<int> hop_;
};

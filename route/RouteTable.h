#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AsnText.h"
#include "HopRecord.h"
#include "ProbeOutcome.h"

// The hops of a watched route and their figures, fed by the prober's outcomes. Both front ends
// keep one: the window on its own thread, the console on the prober's. Rows run from hop 1 to
// the path's end (or, while the end is unknown, to the first silent hop after the last that
// answered); hops beyond the end are dropped.
class RouteTable {
public:
    // About one hour at 0.1 s per round.
    static constexpr size_t kDefaultHistory = 36000;
    // The one latest sample per hop (a front end that shows none).
    static constexpr size_t kNoHistory = 1;

    explicit RouteTable(size_t historyPerHop = kDefaultHistory) : history_(historyPerHop) {}

    // A round went out with probes to hops 1..hops.
    void RoundSent(uint64_t round, int hops);
    void Apply(const ProbeOutcome& outcome);
    // Every probe of rounds up to `round` has settled: their outcomes count for the loss.
    void RoundSettled(uint64_t round);
    // The name of an address, wherever it was seen (and for addresses seen later).
    void SetName(const std::string& address, const std::string& name);
    // The network of an address, wherever it was seen (and for addresses seen later).
    void SetAsn(const std::string& address, const AsnInfo& info) { asns_[address] = info; }
    // Starts the figures again; outcomes of rounds sent before this are ignored.
    void Reset();

    const std::vector<HopRecord>& Hops() const { return hops_; }
    // Single probes' records it keeps: the hops' histories and the outcomes of rounds not
    // settled yet (what a long run must keep bounded).
    size_t RetainedRecords() const;
    std::optional<int> EndHop() const { return end_.Hop(); }
    uint64_t Rounds() const { return rounds_; }       // rounds sent since the start or reset
    uint64_t LastRound() const { return lastRound_; } // the latest round's number
    const std::string* NameOf(const std::string& address) const;
    // nullptr until the address's lookup has ended (its info is empty when nothing was found).
    const AsnInfo* AsnOf(const std::string& address) const {
        const auto it = asns_.find(address);
        return it == asns_.end() ? nullptr : &it->second;
    }
    // The target's row: the path's end when known, else the last row; nullptr when empty.
    const HopRecord* TargetHop() const;

private:
    HopRecord& Row(int hop);
    void Trim();

    size_t history_;
    std::vector<HopRecord> hops_;
    std::vector<uint64_t> sentTo_; // probes sent to each hop number, rows or not
    PathEnd end_;
    std::map<std::string, std::string> names_;
    std::map<std::string, AsnInfo> asns_;
    uint64_t rounds_ = 0;
    uint64_t lastRound_ = 0;
    uint64_t firstRound_ = 1; // outcomes of earlier rounds came before a reset
    // Outcomes of rounds not settled yet: hop and whether it was lost.
    std::map<uint64_t, std::vector<std::pair<int, bool>>> unsettled_;
};

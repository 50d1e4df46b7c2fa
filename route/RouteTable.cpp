/*
 * Builds the rows of a RouteTable from the prober's calls. RoundSent counts the probes sent to
 * each hop number, and Apply turns each outcome into a row's sample, statistics and address.
 * RoundSettled later moves the recorded outcomes of finished rounds into each row's loss figures.
 * PathEnd decides where rows stop, and Trim drops any row past it after every outcome.
 */
#include "RouteTable.h"

// Creates any missing rows up to `hop`, numbered consecutively, each with a history of history_
// samples. `hop` must be at least 1, which Apply checks.
HopRecord& RouteTable::Row(int hop) {
    while (int(hops_.size()) < hop)
        hops_.emplace_back(int(hops_.size()) + 1, history_);
    return hops_[size_t(hop - 1)];
}

size_t RouteTable::RetainedRecords() const {
    size_t records = 0;
    for (const HopRecord& hop : hops_)
        records += hop.history.Size();
    for (const auto& [round, outcomes] : unsettled_)
        records += outcomes.size();
    return records;
}

// With the end at hop 5 and eight rows, the rows for hops 6 to 8 are erased.
void RouteTable::Trim() {
    if (const auto end = end_.Hop(); end && int(hops_.size()) > *end)
        hops_.erase(hops_.begin() + *end, hops_.end());
}

void RouteTable::RoundSent(uint64_t round, int hops) {
    lastRound_ = round;
    ++rounds_;
    // Rows appear as their hops answer, so the count is kept per hop number; a row that
    // appears later takes the probes its hop was sent before.
    if (int(sentTo_.size()) < hops)
        sentTo_.resize(size_t(hops), 0);
    for (int hop = 1; hop <= hops; ++hop)
        ++sentTo_[size_t(hop - 1)];
    for (auto& row : hops_)
        row.sent = sentTo_[size_t(row.hop - 1)];
}

void RouteTable::Apply(const ProbeOutcome& outcome) {
    // Outcomes of rounds sent before the last Reset are dropped here, as are hop numbers below 1.
    if (outcome.round < firstRound_ || outcome.hop < 1)
        return;
    end_.Observe(outcome);
    Trim();
    if (const auto end = end_.Hop(); end && outcome.hop > *end)
        return;
    // Silence beyond every answer is no row, except the first silent hop after the last
    // that answered (hop 1 on a path where nothing answers): the user sees where it stops.
    if (outcome.kind == ProbeOutcome::Kind::Lost && outcome.hop > int(hops_.size()) &&
        (outcome.hop > int(hops_.size()) + 1 || (!hops_.empty() && hops_.back().addresses.empty())))
        return;
    // Take rows 1 to 3 with hop 3 answered: a loss at hop 4 creates row 4, while a loss at hop 5
    // returned above. Rows created here take the probes already sent to their hop number, because
    // RoundSent only updated rows that existed then.
    const size_t before = hops_.size();
    HopRecord& row = Row(outcome.hop);
    for (size_t i = before; i < hops_.size(); ++i)
        hops_[i].sent = i < sentTo_.size() ? sentTo_[i] : 0;
    HopSample sample;
    sample.round = uint32_t(outcome.round);
    // Kept until RoundSettled, so that loss is counted only once a round has settled.
    unsettled_[outcome.round].emplace_back(outcome.hop, outcome.kind == ProbeOutcome::Kind::Lost);
    if (outcome.kind == ProbeOutcome::Kind::Lost) {
        row.stats.AddLoss();
        // sent is raised to the settled count in case this row holds more outcomes than recorded
        // sends.
        if (row.sent < row.stats.Settled())
            row.sent = row.stats.Settled();
        row.history.Push(sample);
        return;
    }
    int index = -1;
    // Linear search over the hop's addresses. A new address is appended, so indices stay stable
    // and samples can store them.
    for (size_t i = 0; i < row.addresses.size(); ++i)
        if (row.addresses[i].address == outcome.address)
            index = int(i);
    if (index < 0) {
        HopAddress seen;
        seen.address = outcome.address;
        // A name set before this address was first seen is applied here.
        if (const std::string* name = NameOf(outcome.address))
            seen.name = *name;
        row.addresses.push_back(seen);
        index = int(row.addresses.size() - 1);
    }
    ++row.addresses[size_t(index)].replies;
    row.lastAddress = index;
    row.stats.AddReply(outcome.ms);
    if (row.sent < row.stats.Settled())
        row.sent = row.stats.Settled();
    sample.ms = float(outcome.ms);
    sample.address = int16_t(index);
    row.history.Push(sample);
}

void RouteTable::RoundSettled(uint64_t round) {
    // Settles every pending round up to `round` in ascending order. Outcomes for hops whose rows
    // were trimmed away are skipped.
    while (!unsettled_.empty() && unsettled_.begin()->first <= round) {
        for (const auto& [hop, lost] : unsettled_.begin()->second)
            if (hop <= int(hops_.size()))
                hops_[size_t(hop - 1)].loss.Add(lost);
        unsettled_.erase(unsettled_.begin());
    }
}

void RouteTable::SetName(const std::string& address, const std::string& name) {
    names_[address] = name;
    for (auto& row : hops_)
        for (auto& seen : row.addresses)
            if (seen.address == address)
                seen.name = name;
}

// Names and AS results are kept. firstRound_ moves past the latest round, so Apply ignores answers
// to probes already out.
void RouteTable::Reset() {
    hops_.clear();
    sentTo_.clear();
    unsettled_.clear();
    end_.Reset();
    rounds_ = 0;
    firstRound_ = lastRound_ + 1;
}

const std::string* RouteTable::NameOf(const std::string& address) const {
    const auto it = names_.find(address);
    return it == names_.end() ? nullptr : &it->second;
}

// Returns the last row; Trim keeps no row beyond a known end.
const HopRecord* RouteTable::TargetHop() const {
    if (hops_.empty())
        return nullptr;
    return &hops_.back();
}

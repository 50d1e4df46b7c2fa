#include "AlertRules.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Figure(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

double AlertRules::ClearLossPercent() const {
    return std::min(clearLossPercent.value_or(degradedLossPercent / 2), degradedLossPercent);
}

double AlertRules::ClearLatencyMs() const {
    return std::min(clearLatencyMs.value_or(degradedLatencyMs * 0.8), degradedLatencyMs);
}

HostHealth::HostHealth(AlertRules rules) {
    SetRules(rules);
}

void HostHealth::SetRules(AlertRules rules) {
    rules_ = rules;
    rules_.downAfter = std::max(1, rules_.downAfter);
    rules_.upAfter = std::max(1, rules_.upAfter);
    rules_.degradedWindow = std::max(1, rules_.degradedWindow);
    rules_.holdSamples = std::max(0, rules_.holdSamples);
    rules_.holdMs = std::max<int64_t>(0, rules_.holdMs);
    while (window_.size() > size_t(rules_.degradedWindow))
        window_.pop_front();
}

bool HostHealth::Held(int64_t timeMs) const {
    return holding_ &&
           (samplesSinceChange_ < rules_.holdSamples || timeMs - changedAtMs_ < rules_.holdMs);
}

std::optional<HostHealth::Change> HostHealth::Observe(std::optional<double> rttMs, int64_t timeMs) {
    if (rttMs) {
        ++answeredInRow_;
        lostInRow_ = 0;
    } else {
        ++lostInRow_;
        answeredInRow_ = 0;
    }
    ++samplesSinceChange_;
    window_.push_back(rttMs);
    if (state_ == HostState::Down && !rttMs)
        window_.clear(); // still in the outage
    while (window_.size() > size_t(rules_.degradedWindow))
        window_.pop_front();

    std::string detail;
    const HostState next = Judge(detail);
    // Within the hold-down the state stays; what it would be is judged again at each sample
    // after, so a change that passed meanwhile is never reported late.
    if (next == state_ || Held(timeMs))
        return std::nullopt;
    Change change{state_, next, std::move(detail)};
    // The first verdict on a host starts no hold: a host found up that then fails is news.
    holding_ = state_ != HostState::Unknown;
    changedAtMs_ = timeMs;
    samplesSinceChange_ = 0;
    state_ = next;
    // The losses of an outage are the outage: once back, the host is judged on what follows.
    if (next == HostState::Down)
        window_.clear();
    return change;
}

HostState HostHealth::Judge(std::string& detail) const {
    if (lostInRow_ >= rules_.downAfter) {
        detail = std::to_string(lostInRow_) + " lost in a row";
        return HostState::Down;
    }
    // A host that is down stays down until enough answers came in a row; one that was never
    // judged waits for the same proof before it is called up.
    const bool reachable = state_ == HostState::Up || state_ == HostState::Degraded;
    if (!reachable && answeredInRow_ < rules_.upAfter)
        return state_;
    // Over the whole window even while it fills: the samples not seen yet count as answers,
    // so that one early loss does not call a fresh host degraded.
    const auto lost = std::count_if(window_.begin(), window_.end(),
                                    [](const std::optional<double>& s) { return !s; });
    const double loss = 100.0 * double(lost) / double(rules_.degradedWindow);
    const std::optional<double> average = AverageMs();
    // Degraded is left only below the lower thresholds; it is entered above the upper ones.
    const bool degraded = state_ == HostState::Degraded;
    const double lossLimit = degraded ? rules_.ClearLossPercent() : rules_.degradedLossPercent;
    const double latencyLimit = degraded ? rules_.ClearLatencyMs() : rules_.degradedLatencyMs;
    if (loss > lossLimit) {
        detail = Figure("loss %.0f%%", loss);
        return HostState::Degraded;
    }
    if (average && *average > latencyLimit) {
        detail = Figure("average %.1f ms", *average);
        return HostState::Degraded;
    }
    detail = std::to_string(answeredInRow_) + " answered in a row";
    return HostState::Up;
}

double HostHealth::LossPercent() const {
    if (window_.empty())
        return 0;
    const auto lost = std::count_if(window_.begin(), window_.end(),
                                    [](const std::optional<double>& s) { return !s; });
    return 100.0 * double(lost) / double(window_.size());
}

std::optional<double> HostHealth::AverageMs() const {
    double sum = 0;
    int n = 0;
    for (const auto& s : window_)
        if (s) {
            sum += *s;
            ++n;
        }
    if (n == 0)
        return std::nullopt;
    return sum / n;
}

#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "CommandHost.h"

// A window reduced to what the benchmarks measure: when events are dispatched. Dispatching
// itself costs nothing here, so the gaps are the command's own.
class BenchCommandHost : public CommandHost {
public:
    using Clock = std::chrono::steady_clock;

    void AppendLine(const std::string& line) override { lines.push_back(line); }
    void AppendBlockCaretAtFirst(LineBlock& block) override {
        for (size_t i = block.Count(); i > 0; --i)
            lines.emplace_back(block.Next());
    }
    void ProcessMessages() override { Dispatched(); }
    // A window waiting for its events is responsive all along: the wait is no gap.
    void WaitForEvents(int32_t milliseconds) override;
    void ShowErrorBox(const std::string&, const std::string& message) override {
        lines.push_back("box: " + message);
    }

    // The event loop ran (also at the click that starts a command and when it returns).
    void Dispatched();
    void ResetGaps();

    std::vector<std::string> lines;
    double longestGapMs = 0;
    int64_t dispatches = 0;
    std::vector<double> longGapsMs; // gaps of 100 ms or more, the socket waits' slices

private:
    Clock::time_point last_{};
    bool started_ = false;
};

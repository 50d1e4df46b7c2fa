#pragma once

#include <map>
#include <string>

// What the route benchmarks share: running a tool with its output captured and its CPU time
// read, the two watch reports read per hop, and the per-hop table beside each other.

struct Run {
    std::string output;
    double wallMs = 0;
    double cpuMs = 0;
    int status = -1;
};

// Runs a command line through the shell with its output captured, and measures it.
Run Measure(const std::string& command);

// True when the command is on PATH.
bool HaveTool(const std::string& name);

struct HopFigures {
    double loss = -1;
    double avg = -1;
};

// sondrel-cli's JSON report: one object per line with "hop", "loss_pct" and "avg_ms".
std::map<int, HopFigures> ReadSondrel(const std::string& output);
// mtr's report: "  1.|-- 203.0.113.201   0.0%    20    0.1   0.1 ..." (Loss% Snt Last Avg).
std::map<int, HopFigures> ReadMtr(const std::string& output);

// Hops 1..hops, each with its loss and average from both reports ("-" where one has none).
void PrintHopTable(const std::string& ownOutput, const std::string& mtrOutput, int hops);

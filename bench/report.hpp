// The benchmark's report: every measure in Markdown tables, then the targets met or missed.
#pragma once

#include <string>
#include <vector>

#include "bench/bytes.hpp"
#include "bench/key_calls.hpp"
#include "bench/latency.hpp"
#include "bench/screens.hpp"
#include "bench/usage.hpp"

namespace brumeda::bench {

// One latency run: the same presses for our program, the floor and the ncurses client.
struct LatencyRun {
    KeyRun program, floor, ncurses;
};

// The run whose median ours / floor is the median of the runs' (the lower middle one of an even count).
const LatencyRun& medianRun(const std::vector<LatencyRun>& runs);

struct Results {
    std::vector<Step> steps;
    std::string strace;  // empty when not found
    RenderRun ours, ncurses;
    bool programMeasured = false;
    std::string notMeasured;  // why not
    std::vector<TracedStep> programSteps;
    std::vector<std::string> programProblems;
    // The counted run; not made without strace.
    bool keyCallsCounted = false;
    KeyCalls keyCalls;
    std::vector<double> startMs;
    std::vector<LatencyRun> latencyRuns;
    // The median run's, shown in the latency table.
    KeyRun programKeys, ncursesKeys, floorKeys;
    IdleResults idle;
    ScaleResults scale;
};

void printReport(const Results& results);

}  // namespace brumeda::bench

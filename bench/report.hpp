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

// A file the report gives the size of, and what of it.
struct SizedFile {
    std::string what;
    std::string path;
    long bytes = -1;      // -1: not there
    long wasmBytes = -1;  // for the web page's script: the WebAssembly module inside it
};

struct Results {
    std::vector<Step> steps;
    // The whole reading, drawn by ours without and with REP and by ncurses.
    std::vector<Step> walk;
    RenderRun walkOurs, walkOursRepeat, walkNcurses;
    std::vector<SizedFile> sizes;
    std::string strace;  // empty when not found
    RenderRun ours, ncurses;
    bool programMeasured = false;
    std::string notMeasured;  // why not
    std::vector<TracedStep> programSteps;
    std::vector<std::string> programProblems;
    // The counted run; not made without strace.
    bool keyCallsCounted = false;
    KeyCalls keyCalls;
    // Start to the first complete screen on a terminal that answers, and on one that answers nothing.
    std::vector<double> startMs, silentStartMs;
    std::vector<LatencyRun> latencyRuns;
    // The median run's, shown in the latency table.
    KeyRun programKeys, ncursesKeys, floorKeys;
    IdleResults idle;
    ScaleResults scale;
};

void printReport(const Results& results);

}  // namespace brumeda::bench

// The counted run: page turns on chapter 4 under `strace -f`, each key one write sent once the previous
// frame is seen, and the system calls each key costs the program and the threads it wakes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/screens.hpp"

namespace brumeda::bench {

struct KeyCalls {
    int keys = 0;  // the keys counted: those of the run less its first and last few
    double callsMedian = 0;
    int callsMax = 0;
    int threadsMax = 0;  // threads that made or finished a call within one key
    double threadsMean = 0;
    std::map<std::string, double> perKey;  // each call's count over the counted keys, per key
    std::vector<std::string> problems;
};

// `presses` F1/F2 presses on a legacy terminal (the harness answers no kitty query).
KeyCalls countKeyCalls(const std::string& program, const std::string& strace, const std::string& tracePath,
                       const std::vector<Step>& steps, int presses);

}  // namespace brumeda::bench

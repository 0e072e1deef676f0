// Key press to complete screen: our program, the ncurses client and the floor program, each pressed F1
// and F2 in turn on chapter 4 (page 1 <-> page 2); and the program's start to its first complete screen.
#pragma once

#include <string>
#include <vector>

#include "bench/screens.hpp"

namespace brumeda::bench {

struct Percentiles {
    double median = 0, p95 = 0;
};
Percentiles percentiles(std::vector<double> values);

struct KeyRun {
    std::vector<double> latenciesMs;
    double cpuPerChangeMs = 0;
    long peakKb = -1;
    std::size_t redrawBytes[2] = {0, 0};  // of F1's and F2's redraws
    std::string redraw;                   // F1's redraw as the terminal received it
    std::vector<std::string> problems;
};

// The program, taken from its title through the menu to chapter 4, page 1, then pressed.
KeyRun programKeys(const std::string& program, const std::vector<Step>& steps, int presses);
// A client that shows page 1 at once: `command` is the client with its arguments.
KeyRun clientKeys(const std::vector<std::string>& command, const std::vector<Step>& steps, int presses);

// Start to the first complete screen, `starts` times, on a terminal that answers the start-up queries or,
// with `silent`, on one that answers nothing; empty when the program shows no title (`why`).
std::vector<double> startTimes(const std::string& program, const Step& title, int starts, std::string& why,
                               bool silent = false);

}  // namespace brumeda::bench

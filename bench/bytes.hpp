// What each renderer writes: the same screens drawn by our renderer and by ncurses, each in its own
// pseudo-terminal, bytes and write calls per screen, every screen checked; and the program's own writes,
// screen by screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bench/screens.hpp"

namespace brumeda::bench {

// What the program writes first, before any screen, on the bench's terminal: the cursor position
// report, the kitty keyboard flags, the terminal's version and secondary device attributes, the primary
// device attributes (the 24-bit colour question, which follows, is not counted).
std::string programQueries();

// The child that draws as the program does: the start-up queries and the drawing modes once, then
// Renderer::render into one string and one write per frame, each followed by a device status query
// whose answer it waits for, so the bench can tell the frames apart. With `repeat`, as to a terminal that
// repeats (REP).
int drawOurs(const std::string& framesPath, bool repeat = false);

struct RenderRun {
    std::vector<std::size_t> bytes;  // per step, read from the master side
    std::vector<long> writes;        // per step, write calls to the terminal (-1: not counted)
    std::vector<std::string> problems;
};

// Runs `command` in a pseudo-terminal (under strace when it is given) and takes each step's bytes up to
// its end-of-frame query `marker`, checking the screen before answering with `answer`.
RenderRun runRenderer(std::vector<std::string> command, const std::vector<Step>& steps,
                      std::string_view marker, std::string_view answer, const std::string& strace,
                      const std::string& tracePath);

// The program under `strace -f -ttt`: its bytes and write calls for each key of a short walk.
struct TracedStep {
    std::string name;
    std::size_t bytes = 0;
    long writes = 0;
};
std::vector<TracedStep> traceProgram(const std::string& program, const std::string& strace,
                                     const std::string& tracePath, const std::vector<Step>& steps,
                                     std::vector<std::string>& problems);

std::string findStrace();

}  // namespace brumeda::bench

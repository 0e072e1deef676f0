// The pseudo-terminal every run of the benchmark uses: the tests' harness, set up as the reader's
// terminal would be (80 x 25, xterm's TERM, a UTF-8 locale).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "terminal/tests/pty_harness.hpp"

namespace brumeda::bench {

using terminal::testing::PtyTerminal;

// `command` is the program and its arguments. A silent terminal answers no query: the bench does.
inline std::unique_ptr<PtyTerminal> startOnPty(const std::vector<std::string>& command, bool silent = false) {
    PtyTerminal::Options options;
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    options.silent = silent;
    return std::make_unique<PtyTerminal>(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
}

// Takes output until none has come for `quietMs` (or `maxMs` have passed).
inline void settle(PtyTerminal& pty, int quietMs, int maxMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t seen = pty.output().size();
        if (!pty.pumpUntil([&] { return pty.output().size() != seen; }, std::chrono::milliseconds(quietMs)))
            return;
    }
}

}  // namespace brumeda::bench

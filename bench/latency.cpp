/*
 * Measures on a pseudo-terminal how long a key takes to bring its complete redraw, and how long a
 * program takes to show its first screen. programKeys and clientKeys each bring their process to
 * the first page and then hand it to pressBackAndForth, which learns the size of each redraw and
 * uses it to tell when a timed one is complete. A wrong or late screen is noted in the run's
 * problems. startTimes works apart from them, with a new process for each sample.
 */
#include "bench/latency.hpp"

#include <algorithm>
#include <cmath>

#include "bench/pty.hpp"
#include "bench/support.hpp"
#include "bench/usage.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::bench {

using namespace std::chrono_literals;
using terminal::Frame;
using terminal::testing::screenDifferences;
using terminal::testing::showsWithin;

// Takes a copy because it sorts. No values give zeros.
Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Nearest rank, as an index: 200 values give 190 - 1 = 189, and 10 give ceil(9.5) - 1 = 9, the
    // largest.
    const std::size_t p95 = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(n))) - 1;
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values[std::min(p95, n - 1)]};
}

namespace {

// Presses F1 and F2 in turn on a client that shows `first`, F1 leading to `second` and F2 back. The
// bytes of each redraw are learned first (the screen checked); then each press is timed from the write
// of its bytes to the read that brings the redraw's last byte, the screen held meanwhile so that the
// terminal emulation does not delay the reads, and checked after.
void pressBackAndForth(PtyTerminal& pty, const Frame& first, const Frame& second, int presses, KeyRun& run) {
    std::size_t bytesFor[2] = {0, 0};
    // The second round confirms the first: a size that varies could not serve as the mark of a
    // complete redraw.
    for (int round = 0; round < 2; ++round)
        for (int key = 0; key < 2; ++key) {
            const std::size_t before = pty.output().size();
            pty.type(key == 0 ? kTermF1 : kTermF2);
            if (!showsWithin(pty, (key == 0 ? second : first).cells, 3s)) {
                run.problems.push_back("no redraw after a key");
                return;
            }
            settle(pty, 100);
            const std::size_t size = pty.output().size() - before;
            if (round == 1 && size != bytesFor[key])
                run.problems.push_back("redraws of one key differ in size");
            bytesFor[key] = size;
            run.redrawBytes[key] = size;
            if (key == 0) run.redraw = pty.output().substr(before);
        }
    const Usage before = usageOf(pty.pid());
    for (int i = 0; i < presses; ++i) {
        const int key = i % 2;
        const std::size_t start = pty.output().size();
        pty.holdScreen(true);
        const auto pressed = Clock::now();
        pty.type(key == 0 ? kTermF1 : kTermF2);
        // The result is not looked at: after a timeout the size check below fails.
        pty.pumpUntil([&] { return pty.output().size() - start >= bytesFor[key]; }, 3s);
        const auto last = pty.lastOutputAt();
        pty.holdScreen(false);
        const Frame& shown = key == 0 ? second : first;
        if (pty.output().size() - start != bytesFor[key] || !screenDifferences(pty, shown.cells).empty()) {
            run.problems.push_back(format("press %d: %zu bytes, wanted %zu, or the screen is wrong", i + 1,
                                          pty.output().size() - start, bytesFor[key]));
            // The press yields no latency, but the keys go on alternating, so there may be fewer
            // samples than presses.
            continue;
        }
        run.latenciesMs.push_back(millisBetween(pressed, last));
        sleepMillis(5);
    }
    const Usage after = usageOf(pty.pid());
    // Seconds to milliseconds over every press, failed ones included: 0.05 s for 200 presses is
    // 0.25 ms. `presses` must not be 0.
    run.cpuPerChangeMs = (after.cpuSeconds - before.cpuSeconds) * 1e3 / presses;
    run.peakKb = peakResidentKb(pty.pid());
}

}  // namespace

KeyRun programKeys(const std::string& program, const std::vector<Step>& steps, int presses) {
    KeyRun run;
    const auto pty = startOnPty({program});
    auto go = [&](std::string_view key, const Frame& frame, const char* where) {
        if (!key.empty()) pty->type(key);
        if (!showsWithin(*pty, frame.cells, 5s)) {
            run.problems.push_back(std::string("did not reach ") + where + ": " +
                                   screenDifferences(*pty, frame.cells));
            return false;
        }
        settle(*pty, 100);
        return true;
    };
    // Each step needs the screen before it; the first failure stops the chain and no key is timed.
    if (go({}, steps[kTitle].frame, "the title") && go("a", steps[kMenu].frame, "the menu") &&
        go(kTermF4, steps[kPage1].frame, "chapter 4"))
        pressBackAndForth(*pty, steps[kPage1].frame, steps[kPage2].frame, presses, run);
    return run;
}

KeyRun clientKeys(const std::vector<std::string>& command, const std::vector<Step>& steps, int presses) {
    KeyRun run;
    const auto pty = startOnPty(command);
    if (!showsWithin(*pty, steps[kPage1].frame.cells, 5s)) {
        run.problems.push_back(command.front() +
                               " shows no page: " + screenDifferences(*pty, steps[kPage1].frame.cells));
        return run;
    }
    settle(*pty, 100);
    pressBackAndForth(*pty, steps[kPage1].frame, steps[kPage2].frame, presses, run);
    pty->type("q");
    pty->waitForExit(5s);
    return run;
}

std::vector<double> startTimes(const std::string& program, const Step& title, int starts, std::string& why,
                               bool silent) {
    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
        const auto pty = startOnPty({program}, silent);
        if (!showsWithin(*pty, title.frame.cells, 5s)) {
            why = "the program shows no title screen: " + screenDifferences(*pty, title.frame.cells);
            // One failure drops the samples already taken, so a caller gets either all `starts`
            // times or none.
            return {};
        }
        // Ends at the last read, not at the comparison that followed it, so checking the finished
        // screen adds nothing to the time.
        times.push_back(millisBetween(pty->startedAt(), pty->lastOutputAt()));
    }
    return times;
}

}  // namespace brumeda::bench

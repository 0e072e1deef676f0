/*
 * Measures waiting programs by reading the kernel's running totals before and after a wait and
 * dividing the difference by the time that really passed. One path drives a single copy through
 * its screens, checking each before it measures. The other starts many copies, brings them to the
 * menu and sums their costs. Both keep taking terminal output during the wait, and both need the
 * process alive at each reading, since its /proc entries go with it.
 */
#include "bench/usage.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <sstream>

#include "bench/pty.hpp"
#include "bench/support.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::bench {

using namespace std::chrono_literals;
using terminal::Frame;
using terminal::testing::screenDifferences;
using terminal::testing::showsWithin;

// Every entry under task is one thread, and their counters are summed. The totals run from each
// thread's start, so callers subtract two readings. A process that cannot be listed gives all
// zeros.
Usage usageOf(pid_t pid) {
    Usage usage;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (!tasks) return usage;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = dir + "/" + entry->d_name;
        std::istringstream schedstat(readFile(task + "/schedstat"));
        double nanos = 0;
        // The first schedstat field is nanoseconds on a CPU: 2500000 adds 0.0025 s. If the thread
        // ended after it was listed, the text is empty and nanos stays 0.
        schedstat >> nanos;
        usage.cpuSeconds += nanos / 1e9;
        std::istringstream status(readFile(task + "/status"));
        for (std::string line; std::getline(status, line);) {
            // 24 and 27 are the lengths of the two labels. Matching at the line's start keeps the
            // nonvoluntary line out of the voluntary sum.
            if (line.starts_with("voluntary_ctxt_switches:")) usage.voluntary += std::stol(line.substr(24));
            if (line.starts_with("nonvoluntary_ctxt_switches:"))
                usage.involuntary += std::stol(line.substr(27));
        }
        ++usage.threads;
    }
    closedir(tasks);
    return usage;
}

namespace {

// A field of /proc/PID/status or smaps_rollup in kB, or -1.
long kilobytes(const std::string& path, std::string_view field) {
    // The colon in the field name matters: "Pss:" does not match "Pss_Anon:". From "VmHWM:  5120
    // kB" stol skips the blanks and stops at the unit, giving 5120.
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

long pssKb(pid_t pid) { return kilobytes("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"); }

// Leaves the program alone for `seconds`, taking whatever it writes.
Idle idleFor(PtyTerminal& pty, double seconds) {
    const Usage before = usageOf(pty.pid());
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The limit is 100 ms longer than the wait, 10100 ms for 10 s, so that the clock test ends it
    // first.
    pty.pumpUntil([&] { return Clock::now() >= end; },
                  std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 100));
    const Usage after = usageOf(pty.pid());
    const double elapsed = millisBetween(start, Clock::now()) / 1e3;
    // The percentage is of one CPU: 0.02 s used in 10 s is 0.2. Involuntary switches stay a plain
    // count, and the final true tells this result from a default Idle.
    return {elapsed, 100 * (after.cpuSeconds - before.cpuSeconds) / elapsed,
            static_cast<double>(after.voluntary - before.voluntary) / elapsed,
            after.involuntary - before.involuntary, true};
}

}  // namespace

// Ask while the process still runs: once it has exited, its status has no VmHWM line and the
// result is -1.
long peakResidentKb(pid_t pid) { return kilobytes("/proc/" + std::to_string(pid) + "/status", "VmHWM:"); }

// A screen that does not appear sets why and returns early, leaving the later waits with measured
// false.
IdleResults programIdle(const std::string& program, const std::vector<Step>& steps) {
    IdleResults results;
    const auto pty = startOnPty({program});
    auto go = [&](std::string_view key, const Frame& frame, const char* where) {
        // The title comes up without a key, so an empty key only waits for the frame.
        if (!key.empty()) pty->type(key);
        if (!showsWithin(*pty, frame.cells, 5s)) {
            results.why = std::string("did not reach ") + where + ": " + screenDifferences(*pty, frame.cells);
            return false;
        }
        settle(*pty, 200);
        return true;
    };
    if (!go({}, steps[kTitle].frame, "the title")) return results;
    results.title = idleFor(*pty, 10);
    if (!go("a", steps[kMenu].frame, "the menu") || !go(kTermF4, steps[kPage1].frame, "chapter 4"))
        return results;
    results.page = idleFor(*pty, 10);
    if (!go(kTermF2, steps[kMenu].frame, "the menu again")) return results;
    // The farewell does not go through the helper: its wait is timed, and settling would use up
    // part of it.
    pty->type(kTermF5);
    if (!showsWithin(*pty, steps[kFarewell].frame.cells, 5s)) {
        results.why = "no farewell: " + screenDifferences(*pty, steps[kFarewell].frame.cells);
        return results;
    }
    const auto shown = pty->lastOutputAt();
    const Usage atFarewell = usageOf(pty->pid());
    // This must finish before the program exits by itself, or the closing reading would find no
    // threads.
    results.farewell = idleFor(*pty, 4.8);
    if (pty->waitForExit(10s)) {
        // The exit totals cover the whole run, so the reading taken at the farewell is subtracted:
        // 0.030 s in all less 0.025 s leaves 5 ms.
        const rusage usage = *pty->resourceUsage();
        results.farewellMs = millisBetween(shown, pty->exitedAt());
        results.farewellWakeUpsToExit = usage.ru_nvcsw - atFarewell.voluntary;
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        results.farewellCpuToExitMs = (cpu - atFarewell.cpuSeconds) * 1e3;
    } else {
        results.problems.push_back("the program did not end after the farewell");
    }
    return results;
}

ScaleResults runScale(const std::string& program, const std::vector<Step>& steps, int copies) {
    ScaleResults results;
    results.copies = copies;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Each copy needs descriptors for its terminal, so the soft limit is raised to the hard one,
    // which needs no privilege.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<std::unique_ptr<PtyTerminal>> ptys;
    // Takes every copy's output (answering its queries) until none has written for `quietMs`.
    auto settleAll = [&](int quietMs, int maxMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
        std::size_t total = 0;
        do {
            // Output sizes only add up, so an unchanged total means silence. Totals of 4000 and
            // 4000 return after the second round; the deadline is checked after each round.
            const std::size_t before = total;
            sleepMillis(quietMs);
            total = 0;
            for (const auto& pty : ptys) {
                pty->drain();
                total += pty->output().size();
            }
            if (total == before) return;
        } while (Clock::now() < deadline);
    };
    try {
        for (int i = 0; i < copies; ++i) {
            ptys.push_back(startOnPty({program}));
            // Runs after copies 25, 50 and so on, so that those already started are not left with
            // unread output while the rest start.
            if (i % 25 == 24) settleAll(20, 2000);
        }
    } catch (const std::exception& error) {
        // A failed start is not fatal: the copies already running are still measured, while the
        // copies field keeps the number asked for.
        results.why = format("started %zu copies: %s", ptys.size(), error.what());
    }
    settleAll(500, 60000);
    for (const auto& pty : ptys) pty->type("a");
    settleAll(500, 60000);
    for (const auto& pty : ptys)
        if (screenDifferences(*pty, steps[kMenu].frame.cells).empty()) ++results.onMenu;
    std::vector<Usage> before;
    // Readings are matched to copies by index, so ptys must keep its order until the second
    // reading.
    for (const auto& pty : ptys) before.push_back(usageOf(pty->pid()));
    const auto start = Clock::now();
    while (Clock::now() < start + 10s) {
        sleepMillis(100);
        for (const auto& pty : ptys) pty->drain();
    }
    results.seconds = millisBetween(start, Clock::now()) / 1e3;
    double cpu = 0;
    long wakeUps = 0;
    long pss = 0;
    for (std::size_t i = 0; i < ptys.size(); ++i) {
        const Usage after = usageOf(ptys[i]->pid());
        cpu += after.cpuSeconds - before[i].cpuSeconds;
        wakeUps += after.voluntary - before[i].voluntary;
        // An unreadable figure is -1 and counts as 0. Pss divides shared pages among their users,
        // so the sum does not count them once per copy.
        pss += std::max(0L, pssKb(ptys[i]->pid()));
    }
    // Summed over all copies, this can pass 100: 200 copies using 0.1 s each in 10 s give 200.
    results.cpuPercent = 100 * cpu / results.seconds;
    results.wakeUpsPerSecond = static_cast<double>(wakeUps) / results.seconds;
    results.pssMiB = static_cast<double>(pss) / 1024;
    // Every copy ends: a termination signal first, then SIGKILL in the destructor for any left.
    for (const auto& pty : ptys) pty->signal(SIGTERM);
    // All copies were signalled before the first wait, so they shut down side by side.
    for (const auto& pty : ptys) pty->waitForExit(2s);
    ptys.clear();
    return results;
}

}  // namespace brumeda::bench

/*
 * Prints the figures gathered in a Results as one Markdown report on standard output, and picks
 * from several latency runs the one in the middle. The sections go out in the order they are
 * called, since each prints directly. The byte and walk tables work out their verdicts while they
 * add up their rows and hand them back, so that the list of targets at the end can print them
 * without a second pass. Figures that were not obtained travel as negative numbers, zeros, empty
 * lists or flags, and the checks turn them into n/a, a skipped section or a missed target.
 */
#include "bench/report.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "bench/support.hpp"
#include "terminal/renderer.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/tests/byte_bound.hpp"

namespace brumeda::bench {

namespace {

// Describes the host so that reports from different machines are not compared by mistake. The
// model comes from the text of /proc/cpuinfo and stays "unknown" when no line there starts with
// "model name".
std::string machine() {
    std::string model = "unknown";
    std::istringstream cpu(readFile("/proc/cpuinfo"));
    for (std::string line; std::getline(cpu, line);)
        if (line.starts_with("model name")) {
            // The value follows the colon and one space, hence the 2: "model name : X" gives "X".
            // The loop stops here because the file repeats the line for each logical CPU.
            model = line.substr(line.find(':') + 2);
            break;
        }
    // Zeroed first, so that release is an empty string, still fit for %s, if uname fails.
    utsname name{};
    uname(&name);
    return format("%ld CPUs (nproc), %s, Linux %s", sysconf(_SC_NPROCESSORS_ONLN), model.c_str(),
                  name.release);
}

// A missing figure is passed in as a negative number and a missing divisor as zero or less; both
// give n/a instead of a misleading quotient. 450 over 500 gives 0.900, -1 over 500 gives n/a.
// Callers take c_str() of the result inside the printf call, where the temporary string still
// lives.
std::string ratio(double a, double b) { return b > 0 && a >= 0 ? format("%.3f", a / b) : "n/a"; }
const char* met(bool yes) { return yes ? "met" : "**missed**"; }

// Each entry begins with its own newline and ends without one, so it can follow a table row
// directly; the calling section closes the list with its blank line. An empty list prints nothing.
void problems(const char* who, const std::vector<std::string>& list) {
    for (const std::string& problem : list) std::printf("\n- %s: %s", who, problem.c_str());
}

// The fields start true and each step can only turn them false, so one bad transition is enough to
// miss a target and a later good one cannot restore it.
struct BytesTargets {
    bool againstNcurses = true, againstBound = true, redraw = true, writes = true;
};

// The renderer table: both renderers' bytes and writes per screen, and the lower bound. The first screen
// counts the set-up on our side and the bound's alike: the start-up queries, the drawing modes.
BytesTargets printBytes(const Results& r) {
    std::printf("## Bytes: the same screens drawn by each renderer\n\n");
    std::printf(
        "Bytes: read from the master side, up to each frame's end-of-frame query. Write calls: %s. The "
        "first screen counts the set-up: ours and the bound the program's start-up queries (%zu bytes) and "
        "drawing modes (cursor hidden, autowrap off), ncurses its own initialisation. The lower bound "
        "(`terminal/tests/byte_bound`) is what no correct output can go below, counted from the cells that "
        "change: their glyphs, a byte to reach each stretch of them, the spaces printed or erased, an SGR "
        "for each pen they need.\n\n",
        r.strace.empty() ? "not counted (no strace)" : "`strace -f -e trace=write`, calls to the terminal",
        programQueries().size());
    std::printf(
        "| Transition | ours bytes | ours writes | ncurses bytes | ncurses writes | lower bound | ours / "
        "bound | "
        "ours / ncurses |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    // Only the length of this string is used. It is built from the sequences themselves, not from
    // a fixed number, so the bound follows when the queries or drawing modes change.
    std::string setUp = programQueries();
    setUp += terminal::formOf(terminal::TerminalChange::DrawingModes).apply;
    // One state serves the whole sequence, so the bound has to be asked for once per step and in
    // drawing order, including the step that is left out of the ratios below.
    terminal::testing::LowerBoundState state;
    BytesTargets targets;
    for (std::size_t k = 0; k < r.steps.size(); ++k) {
        // The bound is for the change from the previous screen to this one; the first has no
        // predecessor and passes null.
        std::size_t bound = terminal::testing::byteLowerBound(k == 0 ? nullptr : &r.steps[k - 1].frame,
                                                              r.steps[k].frame, state);
        if (k == 0) bound += setUp.size();
        // A renderer that stopped early has fewer entries than there are steps. Its missing ones
        // become -1, which shows in the table, makes the ratios n/a and fails the checks below, so
        // a short run cannot pass.
        const double o = k < r.ours.bytes.size() ? static_cast<double>(r.ours.bytes[k]) : -1;
        const double n = k < r.ncurses.bytes.size() ? static_cast<double>(r.ncurses.bytes[k]) : -1;
        const long ow = k < r.ours.writes.size() ? r.ours.writes[k] : -1;
        const long nw = k < r.ncurses.writes.size() ? r.ncurses.writes[k] : -1;
        std::printf("| %s | %.0f | %ld | %.0f | %ld | %zu | %s | %s |\n", r.steps[k].name.c_str(), o, ow, n,
                    nw, bound, ratio(o, static_cast<double>(bound)).c_str(), ratio(o, n).c_str());
        // The step that repeats the same screen is judged by its own rule, exactly zero bytes,
        // where a missing figure of -1 fails too. It skips the checks below because they want
        // ncurses to have sent something and ours to make one write, and neither fits a screen
        // that does not change.
        if (k == kRedraw) {
            targets.redraw = o == 0;
            continue;
        }
        // The first screen has the stricter limit. If ncurses sends 5000 bytes there, ours may
        // send 4500; if it sends 300 on a later screen, ours may send 300. The tests for o and n
        // come first so that a missing figure counts as a miss.
        targets.againstNcurses = targets.againstNcurses && o >= 0 && n > 0 && o <= (k == 0 ? 0.9 : 1.0) * n;
        targets.againstBound = targets.againstBound && o >= 0 && o <= 1.1 * static_cast<double>(bound);
        targets.writes = targets.writes && ow == 1;
    }
    problems("ours", r.ours.problems);
    problems("ncurses", r.ncurses.problems);
    std::printf("\n\n");
    return targets;
}

// Unlike the byte targets, these start as not met, so a report without a recorded reading lists
// both walk targets as missed.
struct WalkTargets {
    bool measured = false;
    bool cellExact = false;
    double repeatOverBound = 0;
};

// The whole reading by kind of change: bytes of ours without and with REP, ncurses and the lower bound
// (which counts REP too), summed over the frames of each kind.
WalkTargets printWalk(const Results& r) {
    WalkTargets targets;
    if (r.walk.empty()) return targets;
    std::printf("## Bytes over the whole reading\n\n");
    std::printf(
        "The %zu frames of a reading from the title to the farewell: the menu, every page of each chapter in "
        "turn, back to the menu after each chapter, then F5. Each renderer draws them in its own "
        "pseudo-terminal and every frame is checked cell for cell on its libvterm screen. Ours draws them "
        "twice: as to a terminal that repeats (REP, `CSI n b`, for a run of one glyph where it is shorter) "
        "and as to one that does not. The lower bound counts outputs with REP too; the first frame counts "
        "the set-up for ours and the bound.\n\n",
        r.walk.size());
    std::printf(
        "| Kind of change | frames | ours, no REP | ours, REP | ncurses | lower bound | REP / bound | no REP "
        "/ "
        "bound | REP / ncurses |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    struct Kind {
        std::string name;
        std::size_t frames = 0;
        double plain = 0, repeat = 0, ncurses = 0, bound = 0;
    };
    // Kept in order of first appearance, so the rows follow the reading. The total stays outside
    // the vector until the loop is over, which leaves its address valid while the vector grows.
    std::vector<Kind> kinds;
    Kind whole{"whole reading"};
    std::string setUp = programQueries();
    setUp += terminal::formOf(terminal::TerminalChange::DrawingModes).apply;
    terminal::testing::LowerBoundState state;
    // A missing frame adds a huge negative number, not zero, so the sum of its kind and of the
    // whole reading falls below zero and the ratio becomes n/a. With zero, a run that lost frames
    // would look cheaper than it was. One lost frame after 20000 bytes gives about -999980000.
    auto at = [](const RenderRun& run, std::size_t k) {
        return k < run.bytes.size() ? static_cast<double>(run.bytes[k]) : -1e9;
    };
    for (std::size_t k = 0; k < r.walk.size(); ++k) {
        std::size_t bound = terminal::testing::byteLowerBound(k == 0 ? nullptr : &r.walk[k - 1].frame,
                                                              r.walk[k].frame, state);
        if (k == 0) bound += setUp.size();
        auto kind =
            std::find_if(kinds.begin(), kinds.end(), [&](const Kind& c) { return c.name == r.walk[k].name; });
        // Inserting may move the vector's storage, so the iterator is replaced by the one insert
        // returns, and the pointer to the row is taken only after that.
        if (kind == kinds.end()) kind = kinds.insert(kinds.end(), Kind{r.walk[k].name});
        // Every frame is added twice, to its kind and to the total, so the last row is the sum of
        // the rows above it.
        for (Kind* sum : {&*kind, &whole}) {
            ++sum->frames;
            sum->plain += at(r.walkOurs, k);
            sum->repeat += at(r.walkOursRepeat, k);
            sum->ncurses += at(r.walkNcurses, k);
            sum->bound += static_cast<double>(bound);
        }
    }
    kinds.push_back(whole);
    for (const Kind& kind : kinds)
        std::printf("| %s | %zu | %.0f | %.0f | %.0f | %.0f | %s | %s | %s |\n", kind.name.c_str(),
                    kind.frames, kind.plain, kind.repeat, kind.ncurses, kind.bound,
                    ratio(kind.repeat, kind.bound).c_str(), ratio(kind.plain, kind.bound).c_str(),
                    ratio(kind.repeat, kind.ncurses).c_str());
    problems("ours, no REP", r.walkOurs.problems);
    problems("ours, REP", r.walkOursRepeat.problems);
    problems("ncurses", r.walkNcurses.problems);
    std::printf("\n\n");
    // The ratio alone is not proof: lost frames make it negative, which would pass an upper limit.
    // The target therefore also asks that the run with REP has a byte count for each frame.
    targets.measured = r.walkOursRepeat.bytes.size() == r.walk.size();
    // Only our two runs decide this; problems of the ncurses run are listed above but do not count
    // against the target.
    targets.cellExact = r.walkOurs.problems.empty() && r.walkOursRepeat.problems.empty();
    targets.repeatOverBound = whole.bound > 0 ? whole.repeat / whole.bound : 0;
    return targets;
}

void printSizes(const Results& r) {
    if (r.sizes.empty()) return;
    std::printf("## Sizes\n\n| File | bytes |\n|---|---:|\n");
    for (const SizedFile& file : r.sizes) {
        // A negative size marks a file that was not there to measure. It gets a row with its path,
        // so the gap is visible, and no row for the module inside it.
        if (file.bytes < 0) {
            std::printf("| %s | not built (%s) |\n", file.what.c_str(), file.path.c_str());
            continue;
        }
        std::printf("| %s | %ld |\n", file.what.c_str(), file.bytes);
        if (file.wasmBytes >= 0) std::printf("| of which the WebAssembly module | %ld |\n", file.wasmBytes);
    }
    std::printf("\n");
}

void printBytesTargets(const BytesTargets& targets) {
    std::printf("- bytes at most 0.9 x ncurses on the first screen, 1.0 x on the others: %s\n",
                met(targets.againstNcurses));
    std::printf("- at most 1.1 x the lower bound on every transition: %s\n", met(targets.againstBound));
    std::printf("- 0 bytes for an identical redraw: %s\n", met(targets.redraw));
}

double medianOf(const KeyRun& run) { return percentiles(run.latenciesMs).median; }

// Dividing by the floor takes out the cost of the pseudo-terminal and of scheduling that both
// share in a run. A floor without a positive median gives 0. The same value orders the runs in
// medianRun and fills the last column of printRuns, so the two agree.
double oursOverFloor(const LatencyRun& run) {
    const double floor = medianOf(run.floor);
    return floor > 0 ? medianOf(run.program) / floor : 0;
}

// The median and the smallest and largest of the runs' values.
struct Spread {
    double median = 0, low = 0, high = 0;
};

// Takes the values by copy because it sorts them, while the caller still needs its own in run
// order for the table rows.
Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    // With an even count this takes the lower of the two middle values, so the median is a value
    // some run really had: index 2 of 5, index 1 of 4. medianRun uses the same index, and both
    // must change together.
    return {values[(values.size() - 1) / 2], values.front(), values.back()};
}

void printRuns(const Results& r) {
    // A single run has no spread, and the main latency table already shows it.
    if (r.latencyRuns.size() < 2) return;
    std::vector<double> ours, ncurses, floor, againstNcurses, againstFloor;
    for (const LatencyRun& run : r.latencyRuns) {
        ours.push_back(medianOf(run.program));
        ncurses.push_back(medianOf(run.ncurses));
        floor.push_back(medianOf(run.floor));
        // Uses the two medians just pushed for this run, so it must come after both. The ratio is
        // formed within a run, before any median across runs.
        againstNcurses.push_back(ncurses.back() > 0 ? ours.back() / ncurses.back() : 0);
        againstFloor.push_back(oursOverFloor(run));
    }
    std::printf(
        "\nThe median press of each of %zu runs, then the median of the runs and their spread (smallest - "
        "largest); the table above is the run whose ours / floor is the median.\n\n"
        "| Run | ours | ncurses client | floor | ours / ncurses | ours / floor "
        "|\n|---|---:|---:|---:|---:|---:|\n",
        r.latencyRuns.size());
    for (std::size_t i = 0; i < r.latencyRuns.size(); ++i)
        std::printf("| %zu | %.3f ms | %.3f ms | %.3f ms | %.2f | %.2f |\n", i + 1, ours[i], ncurses[i],
                    floor[i], againstNcurses[i], againstFloor[i]);
    // Each column is reduced on its own, so the medians in one row may come from different runs,
    // and the median of the ratios need not equal the ratio of the medians.
    const Spread o = spreadOf(ours), n = spreadOf(ncurses), f = spreadOf(floor),
                 on = spreadOf(againstNcurses), of = spreadOf(againstFloor);
    std::printf("| median of the runs | %.3f ms | %.3f ms | %.3f ms | %.2f | %.2f |\n", o.median, n.median,
                f.median, on.median, of.median);
    std::printf("| spread | %.3f - %.3f ms | %.3f - %.3f ms | %.3f - %.3f ms | %.2f - %.2f | %.2f - %.2f |\n",
                o.low, o.high, n.low, n.high, f.low, f.high, on.low, on.high, of.low, of.high);
}

void printLatency(const Results& r) {
    const Percentiles ours = percentiles(r.programKeys.latenciesMs);
    const Percentiles ncurses = percentiles(r.ncursesKeys.latenciesMs);
    const Percentiles floor = percentiles(r.floorKeys.latenciesMs);
    std::printf("## Latency: key press to complete screen\n\n");
    std::printf(
        "F1 and F2 in turn on chapter 4 (page 1 <-> page 2), timed from the write of the key to the read "
        "of the redraw's last byte. The floor is one thread with a blocking read that answers each key with "
        "the bytes our program writes for it (%zu and %zu bytes; ours %zu and %zu).\n\n",
        r.floorKeys.redrawBytes[0], r.floorKeys.redrawBytes[1], r.programKeys.redrawBytes[0],
        r.programKeys.redrawBytes[1]);
    std::printf(
        "| Measure | ours | ncurses client | floor | ours / ncurses | ours / floor |\n"
        "|---|---:|---:|---:|---:|---:|\n");
    std::printf("| median (%zu / %zu / %zu presses) | %.3f ms | %.3f ms | %.3f ms | %s | %s |\n",
                r.programKeys.latenciesMs.size(), r.ncursesKeys.latenciesMs.size(),
                r.floorKeys.latenciesMs.size(), ours.median, ncurses.median, floor.median,
                ratio(ours.median, ncurses.median).c_str(), ratio(ours.median, floor.median).c_str());
    std::printf("| 95th percentile | %.3f ms | %.3f ms | %.3f ms | %s | %s |\n", ours.p95, ncurses.p95,
                floor.p95, ratio(ours.p95, ncurses.p95).c_str(), ratio(ours.p95, floor.p95).c_str());
    std::printf("| CPU per page change (all threads, schedstat) | %.3f ms | %.3f ms | %.3f ms | %s | %s |\n",
                r.programKeys.cpuPerChangeMs, r.ncursesKeys.cpuPerChangeMs, r.floorKeys.cpuPerChangeMs,
                ratio(r.programKeys.cpuPerChangeMs, r.ncursesKeys.cpuPerChangeMs).c_str(),
                ratio(r.programKeys.cpuPerChangeMs, r.floorKeys.cpuPerChangeMs).c_str());
    printRuns(r);
    // The pairs hold pointers to the two lists, so the vectors of start times are not copied for
    // the loop.
    for (const auto& [what, times] : {std::pair{"a terminal that answers", &r.startMs},
                                      std::pair{"a terminal that answers nothing", &r.silentStartMs}}) {
        const Percentiles start = percentiles(*times);
        // On an empty list both iterators equal end() and must not be dereferenced; the empty()
        // tests in the call below print 0.0 instead.
        const auto [low, high] = std::minmax_element(times->begin(), times->end());
        std::printf(
            "\nStart to the first complete screen on %s, median / 95th percentile (fastest-slowest) of %zu "
            "starts: %.3f / %.3f ms (%.3f-%.3f).\n",
            what, times->size(), start.median, start.p95, times->empty() ? 0.0 : *low,
            times->empty() ? 0.0 : *high);
    }
    problems("program keys", r.programKeys.problems);
    problems("ncurses keys", r.ncursesKeys.problems);
    problems("floor keys", r.floorKeys.problems);
    // The floor is a fair measure only if it sends as many bytes as our program for each of the
    // two pages. A difference is reported here as a note and does not change the verdicts.
    if (r.floorKeys.redrawBytes[0] != r.programKeys.redrawBytes[0] ||
        r.floorKeys.redrawBytes[1] != r.programKeys.redrawBytes[1])
        std::printf("\n- the floor's redraws are not the size of ours");
    std::printf("\n\n");
}

void printIdleAndMemory(const Results& r) {
    const IdleResults& idle = r.idle;
    std::printf("## Idle and memory\n\n| Measure | ours | ncurses client |\n|---|---:|---:|\n");
    std::printf("| peak resident memory after the presses (VmHWM) | %ld KiB | %ld KiB |\n",
                r.programKeys.peakKb, r.ncursesKeys.peakKb);
    // Prints two table rows from one measurement, which is why the name is passed twice. The
    // ncurses column stays blank, as only our program has idle figures.
    auto idleRow = [](const char* what, const Idle& measured) {
        std::printf(
            "| idle %s, %.1f s: CPU | %.3f %% | |\n| idle %s: wake-ups (voluntary context switches) | %.2f "
            "/s | "
            "|\n",
            what, measured.seconds, measured.cpuPercent, what, measured.wakeUpsPerSecond);
    };
    idleRow("in the key loop of a page", idle.page);
    idleRow("in the title's wait", idle.title);
    idleRow("in the farewell's timed wait (before its end)", idle.farewell);
    std::printf("| farewell shown to exit | %.0f ms, %ld wake-ups, %.3f ms CPU | |\n", idle.farewellMs,
                idle.farewellWakeUpsToExit, idle.farewellCpuToExitMs);
    // Shows how many copies were asked for beside how many were seen on their menu, because the
    // sums are judged only when the two are equal.
    std::printf("| %d copies idle on their menus (%d checked on the menu): summed Pss | %.1f MiB | |\n",
                r.scale.copies, r.scale.onMenu, r.scale.pssMiB);
    std::printf("| the same, summed CPU over %.1f s | %.3f %% of one core (%.1f wake-ups/s) | |\n",
                r.scale.seconds, r.scale.cpuPercent, r.scale.wakeUpsPerSecond);
    if (!idle.why.empty()) std::printf("\n- idle: %s", idle.why.c_str());
    problems("idle", idle.problems);
    if (!r.scale.why.empty()) std::printf("\n- scale: %s", r.scale.why.c_str());
    std::printf("\n\n");
}

void printProgramWrites(const Results& r) {
    // No traced steps means the section is left out entirely; the target list then says "not
    // traced" for the program.
    if (r.programSteps.empty()) return;
    std::printf(
        "## The program's own writes\n\nThe program under `strace -f -ttt -e trace=write`, screen by screen "
        "(bytes read from the master side, write calls to the terminal):\n\n| Step | bytes | writes |\n"
        "|---|---:|---:|\n");
    for (const TracedStep& step : r.programSteps)
        std::printf("| %s | %zu | %ld |\n", step.name.c_str(), step.bytes, step.writes);
    problems("program", r.programProblems);
    std::printf("\n\n");
}

void printKeyCalls(const Results& r) {
    if (!r.keyCallsCounted) return;
    const KeyCalls& k = r.keyCalls;
    std::printf(
        "## System calls per key\n\nThe counted run: F1 and F2 in turn on chapter 4 under `strace -f`, each "
        "key one write sent once the previous frame is seen, on a terminal that answers no kitty query. A "
        "key's calls run from its read to the next key's read, each counted where it begins (the wait that "
        "the next key ends is the last of them); the first and last keys are left out.\n\n"
        "| Measure | ours |\n|---|---:|\n");
    std::printf("| keys counted | %d |\n| system calls per key, median / largest | %.1f / %d |\n", k.keys,
                k.callsMedian, k.callsMax);
    std::printf("| threads making or ending a call per key, mean / largest | %.2f / %d |\n", k.threadsMean,
                k.threadsMax);
    for (const auto& [call, count] : k.perKey) std::printf("| `%s` per key | %.2f |\n", call.c_str(), count);
    problems("counted run", k.problems);
    std::printf("\n\n");
}

}  // namespace

// Both byte tables are printed first because they need only the renderers' runs, not the program
// itself. Their verdicts are kept for whichever of the two target lists is printed.
void printReport(const Results& r) {
    std::printf("# brumeda benchmark\n\nMachine: %s.\n\n", machine().c_str());
    const BytesTargets bytes = printBytes(r);
    const WalkTargets walk = printWalk(r);
    printSizes(r);
    // Shared by the short target list and the full one, so that both word and judge the reading
    // the same way.
    auto printWalkTargets = [&] {
        std::printf("- the whole reading with REP at most 1.08 x the lower bound: %s (%.3f x)\n",
                    met(walk.measured && walk.repeatOverBound <= 1.08), walk.repeatOverBound);
        std::printf("- every frame of the reading cell-exact, with REP and without: %s\n",
                    met(walk.cellExact));
    };
    // Without a measured program only the rendering targets can be judged. Returning here keeps
    // the latency, idle and memory targets from being printed as missed when they were never
    // tried.
    if (!r.programMeasured) {
        std::printf("## The program\n\nNot measured: %s.\n\n## Targets (rendering)\n\n",
                    r.notMeasured.c_str());
        printBytesTargets(bytes);
        printWalkTargets();
        std::printf("- exactly one write per flush: %s\n", met(bytes.writes));
        return;
    }
    printProgramWrites(r);
    printKeyCalls(r);
    printLatency(r);
    printIdleAndMemory(r);

    const Percentiles ours = percentiles(r.programKeys.latenciesMs);
    const Percentiles ncurses = percentiles(r.ncursesKeys.latenciesMs);
    const Percentiles floor = percentiles(r.floorKeys.latenciesMs);
    std::printf("## Targets\n\n");
    printBytesTargets(bytes);
    printWalkTargets();
    const Percentiles silentStart = percentiles(r.silentStartMs);
    std::printf("- the first screen within 10 ms of start on a terminal that answers nothing (median): %s\n",
                met(!r.silentStartMs.empty() && silentStart.median < 10.0));
    // The program: one write for each screen that changes, none for one that does not (its start also
    // writes the terminal queries, in a write of their own).
    bool programWrites = !r.programSteps.empty();
    // Starts at 1 because the first step also carries the start-up queries in a separate write. A
    // step with 512 bytes must show one write and a step with 0 bytes none, so a needless write
    // fails as surely as a split one.
    for (std::size_t k = 1; k < r.programSteps.size(); ++k)
        programWrites = programWrites && r.programSteps[k].writes == (r.programSteps[k].bytes > 0 ? 1 : 0);
    std::printf("- exactly one write per flush: %s (renderer child), %s (the program, screen by screen)\n",
                met(bytes.writes), r.programSteps.empty() ? "not traced" : met(programWrites));
    // The wait's return, the read, the frame's write and the next wait: three calls as counted here.
    if (r.keyCallsCounted)
        std::printf("- a key on an idle page: at most 4 system calls, all in one thread: %s (%d and %d)\n",
                    met(r.keyCalls.keys > 0 && r.keyCalls.problems.empty() && r.keyCalls.callsMax <= 4 &&
                        r.keyCalls.threadsMax == 1),
                    r.keyCalls.callsMax, r.keyCalls.threadsMax);
    // Guards the two median targets below, so that a run without any key press is a miss whatever
    // median an empty list yields.
    const bool latencyMeasured = !r.programKeys.latenciesMs.empty();
    std::printf("- median latency at most 0.5 x ncurses's: %s\n",
                met(latencyMeasured && ours.median <= 0.5 * ncurses.median));
    std::printf(
        "- median latency at most 1.2 x the floor's: %s\n",
        met(latencyMeasured && !r.floorKeys.latenciesMs.empty() && ours.median <= 1.2 * floor.median));
    const IdleResults& idle = r.idle;
    // Compared with exactly zero: a single wake-up during either measurement misses the target.
    // The measured flags keep a figure that was never taken, and so may still be zero, from
    // passing.
    std::printf("- no wake-ups in key loops and waits with no limit: %s (page %.2f/s, title %.2f/s)\n",
                met(idle.page.measured && idle.title.measured && idle.page.wakeUpsPerSecond == 0 &&
                    idle.title.wakeUpsPerSecond == 0),
                idle.page.wakeUpsPerSecond, idle.title.wakeUpsPerSecond);
    // "0.0 %" means what rounds to it at one decimal, hence the limit of 0.05: 0.04 passes and
    // 0.05 does not.
    std::printf("- CPU 0.0 %% idle: %s\n",
                met(idle.farewell.measured && idle.page.cpuPercent < 0.05 && idle.title.cpuPercent < 0.05 &&
                    idle.farewell.cpuPercent < 0.05));
    // The farewell draws nothing while it waits: it needs no tick before its deadline.
    std::printf(
        "- the timed wait wakes only for the ticks it needs or its deadline: %s (%.2f wake-ups/s over %.1f s "
        "of "
        "the farewell, %ld from its appearance to the exit)\n",
        met(idle.farewell.measured && idle.farewell.wakeUpsPerSecond == 0), idle.farewell.wakeUpsPerSecond,
        idle.farewell.seconds, idle.farewellWakeUpsToExit);
    // The peak is in KiB, so 4096 is the 4 MiB of the text. A negative peak stands for no reading
    // and fails.
    std::printf("- VmHWM under 4 MiB: %s\n", met(r.programKeys.peakKb >= 0 && r.programKeys.peakKb < 4096));
    // Both sums count only if every copy was seen on its menu; copies that failed to start would
    // otherwise make memory and CPU look better. The limit of 1024 is in MiB, which is 1 GiB.
    std::printf("- %d idle copies under 1 GiB Pss: %s; under 1 %% of one core: %s\n", r.scale.copies,
                met(r.scale.onMenu == r.scale.copies && r.scale.pssMiB < 1024),
                met(r.scale.onMenu == r.scale.copies && r.scale.cpuPercent < 1.0));
}

// Sorts indices and leaves the runs in place, so the caller's order is kept and no run is copied.
// The result refers into the vector passed in, which must outlive it, and there must be at least
// one run.
const LatencyRun& medianRun(const std::vector<LatencyRun>& runs) {
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return oursOverFloor(runs[a]) < oursOverFloor(runs[b]); });
    // With ratios 1.3, 1.1 and 1.2 the order is 1, 2, 0 and the middle entry picks the run with
    // 1.2. For an even count it is the lower middle one, as in spreadOf.
    return runs[order[(order.size() - 1) / 2]];
}

}  // namespace brumeda::bench

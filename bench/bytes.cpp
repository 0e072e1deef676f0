/*
 * Draws a list of screens through a renderer on a pseudo-terminal and counts, per screen, the
 * bytes received and the write calls made. drawOurs is the child side: it writes a frame, then a
 * status query, and blocks. runRenderer is the parent: it cuts the output at that query, checks
 * the screen and sends the answer that lets the child go on. Write counts are read from the strace
 * file afterwards and compared with the bytes received. traceProgram has no such query to cut at,
 * so it assigns writes to keys by wall-clock time.
 */
#include "bench/bytes.hpp"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "bench/pty.hpp"
#include "bench/support.hpp"
#include "terminal/startup_replies.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::bench {

using namespace std::chrono_literals;
using terminal::formOf;
using terminal::Frame;
using terminal::Renderer;
using terminal::TerminalChange;
using terminal::testing::screenDifferences;

namespace {

// The caller of runRenderer must pass these same bytes as `marker`, or no frame end is found.
constexpr std::string_view kStatusQuery = "\x1b[5n";

// One call and no loop: a short write fails like an error, so a frame is never spread over several
// counted writes.
bool writeAll(std::string_view bytes) {
    return ::write(STDOUT_FILENO, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Write calls per step from `strace -f -e trace=write`: the calls to fd 1 between two marker writes.
void countWrites(const std::string& tracePath, std::size_t steps, std::string_view marker, RenderRun& run,
                 std::vector<long>& tracedBytes) {
    run.writes.assign(steps, 0);
    tracedBytes.assign(steps, 0);
    // strace prints the marker with ESC as \33.
    const std::string shown =
        "\"\\33" + std::string(marker.substr(1)) + "\", " + std::to_string(marker.size()) + ")";
    // For the marker ESC [5n, `shown` reads "\33[5n", 4) and matches a write of the marker alone,
    // not a frame that merely contains it.
    std::istringstream trace(readFile(tracePath));
    std::size_t step = 0;
    // Stopping at `steps` keeps the index in range and leaves out what the child writes after its
    // last marker, such as the undoing of the drawing modes.
    for (std::string line; std::getline(trace, line) && step < steps;) {
        const std::size_t call = line.find("write(");
        if (call == std::string::npos) continue;
        const int fd = std::atoi(line.c_str() + call + 6);
        // Searched from the end, because the written data may itself contain this text.
        const std::size_t equals = line.rfind(" = ");
        if (fd != STDOUT_FILENO || equals == std::string::npos) continue;
        if (line.find(shown) != std::string::npos) {
            ++step;
            continue;
        }
        ++run.writes[step];
        tracedBytes[step] += std::atol(line.c_str() + equals + 3);
    }
}

}  // namespace

std::string programQueries() { return terminal::startupQueries(false, true); }

int drawOurs(const std::string& framesPath, bool repeat) {
    const std::vector<Frame> frames = readFrames(framesPath);
    // The program's raw mode, output processing kept: the terminal gets what the program's terminal gets.
    terminal::RenderOptions options;
    options.repeat = repeat;
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        const termios raw = terminal::rawModeOf(modes);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        options.lineFeedReturns = (raw.c_oflag & OPOST) && (raw.c_oflag & ONLCR);
    }
    Renderer renderer(options);
    // Queries and drawing modes wait in `out` for the first frame's write, so they count towards
    // the first step.
    std::string out = programQueries();
    out += formOf(TerminalChange::DrawingModes).apply;
    const Frame* shown = nullptr;  // what the terminal shows
    for (const Frame& frame : frames) {
        renderer.render(shown, frame, out);
        // An untouched frame leaves the earlier one as the base for the next render.
        if (frame.touched) shown = &frame;
        if (!out.empty() && !writeAll(out)) return 1;
        out.clear();
        // Sent apart from the frame, since countWrites looks for a write that holds nothing else.
        // It also goes out after a frame that wrote nothing, so the steps stay aligned.
        if (!writeAll(kStatusQuery)) return 1;
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'n') {
        }
    }
    renderer.finish(shown, frames.back(), false, out);
    out += formOf(TerminalChange::DrawingModes).undo;
    return writeAll(out) ? 0 : 1;
}

RenderRun runRenderer(std::vector<std::string> command, const std::vector<Step>& steps,
                      std::string_view marker, std::string_view answer, const std::string& strace,
                      const std::string& tracePath) {
    if (!strace.empty()) {
        std::vector<std::string> traced = {strace, "-f", "-qq", "-e", "trace=write", "-o", tracePath, "--"};
        traced.insert(traced.end(), command.begin(), command.end());
        command = traced;
    }
    RenderRun run;
    std::vector<long> lineFeeds;  // per step: the tty's output processing adds a CR before each
    // The terminal is silent, so the child gets no answer but the one typed below, after its
    // screen has been checked.
    const auto pty = startOnPty(command, true);
    std::size_t stepStart = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        std::size_t query = std::string::npos;
        const bool arrived = pty->pumpUntil(
            [&] {
                query = pty->output().find(marker, stepStart);
                return query != std::string::npos;
            },
            20s);
        if (!arrived) {
            // The early return leaves `bytes` shorter than `steps` and `writes` empty.
            run.problems.push_back("no end of frame for step " + std::to_string(k + 1));
            return run;
        }
        // With stepStart 0 and the marker found at 500, the step has 500 bytes and the next one
        // starts at 504, past a four-byte marker.
        run.bytes.push_back(query - stepStart);
        lineFeeds.push_back(
            static_cast<long>(std::count(pty->output().begin() + static_cast<long>(stepStart),
                                         pty->output().begin() + static_cast<long>(query), '\n')));
        if (const std::string wrong = screenDifferences(*pty, steps[k].frame.cells); !wrong.empty())
            run.problems.push_back(steps[k].name + ": " + wrong);
        stepStart = query + marker.size();
        pty->type(answer);
    }
    if (!pty->waitForExit(10s)) run.problems.push_back("the renderer did not end");
    if (strace.empty()) {
        run.writes.assign(steps.size(), -1);
        return run;
    }
    std::vector<long> tracedBytes;
    countWrites(tracePath, steps.size(), marker, run, tracedBytes);
    // If a step wrote 100 bytes with 3 line feeds among them, the terminal must have read 103. Any
    // other figure means the two counts do not describe the same output.
    for (std::size_t k = 0; k < steps.size() && k < run.bytes.size(); ++k)
        if (tracedBytes[k] + lineFeeds[k] != static_cast<long>(run.bytes[k]))
            run.problems.push_back(steps[k].name + ": strace saw " + std::to_string(tracedBytes[k]) +
                                   " bytes written and " + std::to_string(lineFeeds[k]) +
                                   " line feeds, the terminal read " + std::to_string(run.bytes[k]));
    return run;
}

// Writes go to the terminal and to the wake-up pipe of the program's own threads (one byte); only the
// terminal's count.
std::vector<TracedStep> traceProgram(const std::string& program, const std::string& strace,
                                     const std::string& tracePath, const std::vector<Step>& steps,
                                     std::vector<std::string>& problems) {
    struct Key {
        std::string name;
        std::string_view bytes;
        const Frame* frame;  // what the screen then shows; null: the program ends
        bool redraws = true;
    };
    const std::vector<Key> keys = {
        {"start -> title", {}, &steps[kTitle].frame},
        {"title -> menu (a)", "a", &steps[kMenu].frame},
        {"menu -> chapter 4, page 1 (F4)", kTermF4, &steps[kPage1].frame},
        {"page 1 -> page 2 (F1)", kTermF1, &steps[kPage2].frame},
        {"a key the page does not bind (x)", "x", &steps[kPage2].frame, false},
        {"page 2 -> menu (F3)", kTermF3, &steps[kMenu].frame},
        {"menu -> farewell (F5)", kTermF5, &steps[kFarewell].frame},
        {"farewell -> end (5 s)", {}, nullptr},
    };
    std::vector<TracedStep> traced;
    std::vector<double> starts;  // wall-clock seconds, as strace -ttt gives them
    auto wallNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    {
        const auto pty =
            startOnPty({strace, "-f", "-qq", "-ttt", "-e", "trace=write", "-o", tracePath, program});
        for (const Key& key : keys) {
            const std::size_t before = pty->output().size();
            // Taken before the key is typed, so the writes it causes are stamped later than this.
            starts.push_back(wallNow());
            if (!key.bytes.empty()) pty->type(key.bytes);
            if (key.frame) {
                if (key.redraws && !terminal::testing::showsWithin(*pty, key.frame->cells, 5s)) {
                    problems.push_back(key.name + ": " + screenDifferences(*pty, key.frame->cells));
                    return {};
                }
                // Late output must arrive before the size is taken, or it would be counted for the
                // next key.
                settle(*pty, 300);
                if (!screenDifferences(*pty, key.frame->cells).empty())
                    problems.push_back(key.name + ": wrong screen");
            } else if (!pty->waitForExit(10s)) {
                problems.push_back("the program did not end after the farewell");
            }
            // Writes stay 0 until the trace is read; `traced` and `starts` get one entry per key
            // and share an index.
            traced.push_back({key.name, pty->output().size() - before, 0});
        }
        if (!pty->output().starts_with(programQueries()))
            problems.push_back(
                "the program's output does not begin with the start-up queries the bench counts");
    }
    // The terminal is the descriptor of the largest write.
    struct Call {
        double time;
        int fd;
        long bytes;
    };
    std::vector<Call> calls;
    std::istringstream trace(readFile(tracePath));
    for (std::string line; std::getline(trace, line);) {
        const std::size_t call = line.find(" write(");
        const std::size_t equals = line.rfind(" = ");
        if (call == std::string::npos || equals == std::string::npos) continue;
        const std::size_t space = line.find(' ');
        // From `12345 1700000000.250000 write(1, "...", 52) = 52` this takes the time
        // 1700000000.25 after the first space, descriptor 1 and the result 52.
        calls.push_back({std::atof(line.c_str() + space + 1), std::atoi(line.c_str() + call + 7),
                         std::atol(line.c_str() + equals + 3)});
    }
    int terminalFd = -1;
    long largest = -1;
    for (const Call& c : calls)
        if (c.bytes > largest) {
            largest = c.bytes;
            terminalFd = c.fd;
        }
    for (const Call& c : calls) {
        if (c.fd != terminalFd) continue;
        // Finds the last key started at or before the call. With starts 10.0, 10.5 and 11.2, a
        // write at 10.7 goes to index 1; one earlier than every start goes to index 0.
        std::size_t k = 0;
        while (k + 1 < starts.size() && c.time >= starts[k + 1]) ++k;
        ++traced[k].writes;
    }
    return traced;
}

// Empty when none can be executed; runRenderer then runs the command untraced and reports -1
// writes.
std::string findStrace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

}  // namespace brumeda::bench

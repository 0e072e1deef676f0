// brumeda_bench: what the console costs the terminal and the machine. Run by hand (make bench), never by
// the tests. Prints one Markdown report: the renderer's bytes against ncurses and the byte bound on the
// same screens; the program's own writes; the system calls and threads each key costs; key-to-screen
// latency against ncurses and the floor program; start-up; idle CPU and wake-ups; memory, and many idle
// copies at once.
//
//   brumeda_bench [--program PATH] [--ncurses PATH] [--floor PATH] [--presses N] [--latency-runs N]
//                 [--counted-presses N] [--copies N] [--windows-exe PATH] [--web-site DIR] [--render-only]
//   brumeda_bench --draw-ours FRAMES [--repeat]  (the child that draws the frames with the renderer)
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bytes.hpp"
#include "bench/latency.hpp"
#include "bench/report.hpp"
#include "bench/screens.hpp"
#include "bench/usage.hpp"

namespace brumeda::bench {
namespace {

struct Options {
    std::string program = BRUMEDA_PROGRAM;
    std::string ncurses = BRUMEDA_NCURSES_CLIENT;
    std::string floor = BRUMEDA_FLOOR_CLIENT;
    int presses = 200;
    // The latency runs, each of `presses` presses for each of the three programs: they vary from run to
    // run, so the report gives their median and spread.
    int latencyRuns = 3;
    int copies = 500;
    // The page turns of the counted run (system calls and threads per key); 0 for none.
    int countedPresses = 200;
    // The other editions, as `make windows` and `make web` leave them, for their sizes.
    std::string windowsExe = BRUMEDA_SOURCE_DIR "/build-windows/brumeda.exe";
    std::string webSite = BRUMEDA_SOURCE_DIR "/build-web/site";
    bool renderOnly = false;
};

long fileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// The WebAssembly module the web page's script carries as a base64 data URL, decoded: its size.
long embeddedWasmSize(const std::string& scriptPath) {
    std::ifstream file(scriptPath, std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string lead = "data:application/octet-stream;base64,";
    // The prefix also stands alone in the script's code: the module is the longest run after it.
    long largest = -1;
    for (std::size_t start = script.find(lead); start != std::string::npos;
         start = script.find(lead, start + 1)) {
        std::size_t end = start + lead.size();
        std::size_t padding = 0;
        while (end < script.size() && (std::isalnum(static_cast<unsigned char>(script[end])) ||
                                       script[end] == '+' || script[end] == '/' || script[end] == '=')) {
            if (script[end] == '=') ++padding;
            ++end;
        }
        const std::size_t digits = end - start - lead.size();
        if (digits >= 4) largest = std::max(largest, static_cast<long>(digits / 4 * 3 - padding));
    }
    return largest;
}

std::vector<SizedFile> editionSizes(const Options& options) {
    std::vector<SizedFile> sizes = {
        {"the terminal edition (`brumeda`, this Release build)", options.program},
        {"the Windows edition (`brumeda.exe`, `make windows`)", options.windowsExe},
        {"the web page's script with its WebAssembly (`brumeda.js`, `make web`)",
         options.webSite + "/brumeda.js"},
    };
    for (SizedFile& file : sizes) file.bytes = fileSize(file.path);
    sizes.back().wasmBytes = sizes.back().bytes < 0 ? -1 : embeddedWasmSize(sizes.back().path);
    return sizes;
}

int runBench(const Options& options, const std::string& self) {
    char dirTemplate[] = "/tmp/brumeda-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) throw std::runtime_error("no temporary directory");
    const std::string dir = dirTemplate;
    const std::string framesPath = dir + "/frames";

    Results results;
    results.steps = magazineSteps();
    std::vector<terminal::Frame> frames;
    for (const Step& step : results.steps) frames.push_back(step.frame);
    writeFrames(framesPath, frames);

    results.strace = findStrace();
    results.ours = runRenderer({self, "--draw-ours", framesPath}, results.steps, "\x1b[5n", "\x1b[0n",
                               results.strace, dir + "/ours.trace");
    results.ncurses = runRenderer({options.ncurses, "sequence", framesPath}, results.steps, "\x1b[6n",
                                  "\x1b[1;1R", results.strace, dir + "/ncurses.trace");

    results.walk = readingWalk();
    std::vector<terminal::Frame> walkFrames;
    for (const Step& step : results.walk) walkFrames.push_back(step.frame);
    const std::string walkPath = dir + "/walk";
    writeFrames(walkPath, walkFrames);
    results.walkOurs =
        runRenderer({self, "--draw-ours", walkPath}, results.walk, "\x1b[5n", "\x1b[0n", {}, {});
    results.walkOursRepeat =
        runRenderer({self, "--draw-ours", walkPath, "--repeat"}, results.walk, "\x1b[5n", "\x1b[0n", {}, {});
    results.walkNcurses =
        runRenderer({options.ncurses, "sequence", walkPath}, results.walk, "\x1b[6n", "\x1b[1;1R", {}, {});
    results.sizes = editionSizes(options);
    if (options.renderOnly) {
        results.notMeasured = "--render-only";
    } else if (access(options.program.c_str(), X_OK) != 0) {
        results.notMeasured = options.program + " is not there";
    } else {
        results.startMs = startTimes(options.program, results.steps[kTitle], 20, results.notMeasured);
        results.silentStartMs =
            startTimes(options.program, results.steps[kTitle], 20, results.notMeasured, /*silent=*/true);
        results.programMeasured = !results.startMs.empty() && !results.silentStartMs.empty();
    }
    if (results.programMeasured) {
        if (!results.strace.empty())
            results.programSteps = traceProgram(options.program, results.strace, dir + "/program.trace",
                                                results.steps, results.programProblems);
        if (!results.strace.empty() && options.countedPresses > 0) {
            results.keyCalls = countKeyCalls(options.program, results.strace, dir + "/keys.trace",
                                             results.steps, options.countedPresses);
            results.keyCallsCounted = true;
        }
        const std::string first = std::to_string(kPage1), second = std::to_string(kPage2);
        for (int run = 0; run < options.latencyRuns; ++run) {
            LatencyRun measured;
            measured.program = programKeys(options.program, results.steps, options.presses);
            // The floor writes what our program writes: CR LF where it does (the tty then sends CR CR LF).
            const bool crLf = measured.program.redraw.find("\r\r\n") != std::string::npos;
            measured.floor = clientKeys({options.floor, framesPath, first, second, crLf ? "crlf" : "lf"},
                                        results.steps, options.presses);
            measured.ncurses = clientKeys({options.ncurses, "keys", framesPath, first, second}, results.steps,
                                          options.presses);
            results.latencyRuns.push_back(std::move(measured));
        }
        // The tables show the run whose ours / floor is the median of the runs.
        const LatencyRun& shown = medianRun(results.latencyRuns);
        results.programKeys = shown.program;
        results.floorKeys = shown.floor;
        results.ncursesKeys = shown.ncurses;
        results.idle = programIdle(options.program, results.steps);
        results.scale = runScale(options.program, results.steps, options.copies);
    }
    printReport(results);
    std::fflush(stdout);
    for (const char* name :
         {"/frames", "/walk", "/ours.trace", "/ncurses.trace", "/program.trace", "/keys.trace"})
        ::unlink((dir + name).c_str());
    ::rmdir(dir.c_str());
    return 0;
}

}  // namespace
}  // namespace brumeda::bench

int main(int argc, char** argv) {
    using namespace brumeda::bench;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 2 && arguments[0] == "--draw-ours")
        return drawOurs(arguments[1], arguments.size() == 3 && arguments[2] == "--repeat");
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--program" && hasValue) {
            options.program = arguments[++i];
        } else if (argument == "--ncurses" && hasValue) {
            options.ncurses = arguments[++i];
        } else if (argument == "--floor" && hasValue) {
            options.floor = arguments[++i];
        } else if (argument == "--presses" && hasValue) {
            options.presses = std::max(2, std::stoi(arguments[++i]));
        } else if (argument == "--latency-runs" && hasValue) {
            options.latencyRuns = std::max(1, std::stoi(arguments[++i]));
        } else if (argument == "--counted-presses" && hasValue) {
            options.countedPresses = std::max(0, 2 * (std::stoi(arguments[++i]) / 2));
        } else if (argument == "--copies" && hasValue) {
            options.copies = std::max(1, std::stoi(arguments[++i]));
        } else if (argument == "--windows-exe" && hasValue) {
            options.windowsExe = arguments[++i];
        } else if (argument == "--web-site" && hasValue) {
            options.webSite = arguments[++i];
        } else if (argument == "--render-only") {
            options.renderOnly = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--program PATH] [--ncurses PATH] [--floor PATH] [--presses N] [--latency-runs N] "
                "[--counted-presses N] [--copies N] [--windows-exe PATH] [--web-site DIR] [--render-only]\n",
                argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = 0;
    try {
        return runBench(options, self);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brumeda_bench: %s\n", error.what());
        return 1;
    }
}

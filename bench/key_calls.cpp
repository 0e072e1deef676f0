#include "bench/key_calls.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "bench/pty.hpp"
#include "bench/support.hpp"
#include "terminal/tests/screen_compare.hpp"

namespace brumeda::bench {

using namespace std::chrono_literals;
using terminal::Frame;
using terminal::testing::screenDifferences;
using terminal::testing::showsWithin;

namespace {

// The keys at each end of the run left out: the way there and back, and the first frames' warm-up.
constexpr int kLeftOut = 10;

// One line of `strace -f` output: a call made (or made and finished), or one finished that began earlier.
struct Event {
    int thread = 0;
    std::string call;
    bool begins = false;
    bool readsKey = false;
};

std::vector<Event> eventsOf(const std::string& trace) {
    std::vector<Event> events;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        Event event;
        char* rest = nullptr;
        event.thread = static_cast<int>(std::strtol(line.c_str(), &rest, 10));
        std::string_view text(rest);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text.starts_with("---") || text.starts_with("+++")) continue;  // a signal, an exit
        if (text.starts_with("<... ")) {
            text.remove_prefix(5);
            event.call = std::string(text.substr(0, text.find(' ')));
        } else {
            const std::size_t open = text.find('(');
            if (open == std::string_view::npos) continue;
            event.call = std::string(text.substr(0, open));
            event.begins = true;
        }
        // strace shows ESC as \33: the key bytes the program read, F1 or F2 as xterm sends them (on the
        // line of a read that finished after another thread's call, the rest of the read).
        event.readsKey = event.call == "read" && (text.find("\"\\33OP\"") != std::string_view::npos ||
                                                  text.find("\"\\33OQ\"") != std::string_view::npos);
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace

KeyCalls countKeyCalls(const std::string& program, const std::string& strace, const std::string& tracePath,
                       const std::vector<Step>& steps, int presses) {
    KeyCalls result;
    {
        const auto pty = startOnPty({strace, "-f", "-qq", "-o", tracePath, program});
        auto go = [&](std::string_view key, const Frame& frame, const std::string& where) {
            if (!key.empty()) pty->type(key);
            if (showsWithin(*pty, frame.cells, 10s)) return true;
            result.problems.push_back(where + ": " + screenDifferences(*pty, frame.cells));
            return false;
        };
        bool there = go({}, steps[kTitle].frame, "the title") && go("a", steps[kMenu].frame, "the menu") &&
                     go(kTermF4, steps[kPage1].frame, "chapter 4");
        for (int i = 0; there && i < presses; ++i)
            there = i % 2 == 0 ? go(kTermF1, steps[kPage2].frame, format("press %d (F1)", i + 1))
                               : go(kTermF2, steps[kPage1].frame, format("press %d (F2)", i + 1));
        // From the chapter's first page F2 leads to the menu, F5 to the farewell, and a key ends it.
        if (there && presses % 2 == 0 && go(kTermF2, steps[kMenu].frame, "back to the menu") &&
            go(kTermF5, steps[kFarewell].frame, "the farewell"))
            pty->type("a");
        if (!pty->waitForExit(15s)) result.problems.push_back("the program did not end");
    }
    const std::vector<Event> events = eventsOf(readFile(tracePath));
    std::vector<std::size_t> keyReads;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].readsKey) keyReads.push_back(i);
    if (static_cast<int>(keyReads.size()) != presses + 1) {  // and the F2 back to the menu
        result.problems.push_back(
            format("%zu reads of F1 or F2 in the trace, for %d presses", keyReads.size(), presses + 1));
        return result;
    }
    // A key's calls: from its read up to the next key's read, each counted where it begins. The wait that
    // ends with the next key is the last of them.
    std::vector<int> calls;
    double threads = 0;
    for (std::size_t k = kLeftOut; k + kLeftOut < keyReads.size(); ++k) {
        std::set<int> woken;
        int count = 0;
        for (std::size_t i = keyReads[k]; i < keyReads[k + 1]; ++i) {
            woken.insert(events[i].thread);
            if (!events[i].begins) continue;
            ++count;
            result.perKey[events[i].call] += 1;
        }
        calls.push_back(count);
        threads += static_cast<double>(woken.size());
        result.threadsMax = std::max(result.threadsMax, static_cast<int>(woken.size()));
    }
    result.keys = static_cast<int>(calls.size());
    if (calls.empty()) return result;
    std::sort(calls.begin(), calls.end());
    const std::size_t n = calls.size();
    result.callsMedian = n % 2 ? calls[n / 2] : (calls[n / 2 - 1] + calls[n / 2]) / 2.0;
    result.callsMax = calls.back();
    result.threadsMean = threads / static_cast<double>(n);
    for (auto& [call, count] : result.perKey) count /= static_cast<double>(n);
    return result;
}

}  // namespace brumeda::bench

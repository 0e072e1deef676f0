// brumeda_bench_floor: the least any program can take from a key to the complete screen on this machine.
// One thread, a blocking read, and for each key the very bytes our program writes for that change,
// prepared before the first key: nothing between the key and the write but the read and the lookup.
//
//   brumeda_bench_floor FRAMES A B lf|crlf   shows frame A; F1 shows B, F2 shows A; q ends. With crlf
//                                            a new row is started with CR LF even where the terminal's
//                                            output processing would add the CR.
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "bench/screens.hpp"
#include "bench/support.hpp"
#include "terminal/renderer.hpp"
#include "terminal/terminal_session.hpp"

namespace {

using brumeda::terminal::formOf;
using brumeda::terminal::Frame;
using brumeda::terminal::Renderer;
using brumeda::terminal::TerminalChange;

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brumeda::bench;
    if (argc != 5) return 2;
    const std::vector<Frame> frames = readFrames(argv[1]);
    const std::size_t first = std::stoul(argv[2]);
    const std::size_t second = std::stoul(argv[3]);
    if (first >= frames.size() || second >= frames.size()) return 2;

    // The raw mode our program sets.
    brumeda::terminal::RenderOptions options;
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        const termios raw = brumeda::terminal::rawModeOf(saved);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        options.lineFeedReturns =
            (raw.c_oflag & OPOST) && (raw.c_oflag & ONLCR) && std::string(argv[4]) == "lf";
    }
    // The bytes of each change as the renderer writes them once the two pages alternate.
    Renderer renderer(options);
    std::string shown;
    shown += formOf(TerminalChange::DrawingModes).apply;
    renderer.render(nullptr, frames[first], shown);
    std::string toSecond, toFirst;
    for (int round = 0; round < 2; ++round) {
        toSecond.clear();
        toFirst.clear();
        renderer.render(&frames[first], frames[second], toSecond);
        renderer.render(&frames[second], frames[first], toFirst);
    }
    if (!writeAll(shown)) return 1;

    std::string pending;
    char buffer[64];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(count));
        if (pending.find('q') != std::string::npos) break;
        for (;;) {
            const std::size_t f1 = pending.find(kTermF1);
            const std::size_t f2 = pending.find(kTermF2);
            if (f1 == std::string::npos && f2 == std::string::npos) break;
            const bool next = f1 < f2;
            if (!writeAll(next ? toSecond : toFirst)) return 1;
            pending.erase(0, (next ? f1 : f2) + 3);
        }
        if (pending.size() > 16) pending.erase(0, pending.size() - 2);
    }
    std::string out;
    out += formOf(TerminalChange::DrawingModes).undo;
    writeAll(out);
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}

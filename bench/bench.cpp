// brumeda_bench: what the console costs the terminal and the machine. Run by hand (make bench), never by
// the tests. Prints one Markdown report:
//  1. the renderer against ncurses on the same sequence of the magazine's screens, each in a pseudo-terminal
//     behind a libvterm screen: bytes, write calls (strace), the lower bound;
//  2. the whole program in a pseudo-terminal: key-to-screen latency against the ncurses client, start-up,
//     CPU per page change, idle CPU and wake-ups, peak memory, and many idle copies at once.
//
//   brumeda_bench [--program PATH] [--ncurses PATH] [--presses N] [--copies N] [--render-only]
//   brumeda_bench --draw-ours FRAMES     (the child that draws the frames with the renderer)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/cp437.hpp"
#include "terminal/renderer.hpp"
#include "magazine/tests/magazine_fixture.hpp"

// Replays the magazine to get reference frames, then measures programs that draw them.
// writeFrames() hands the frames to the drawing children in a file; Pty runs a child and collects
// its output, and Screen turns that output back into cells to compare with the wanted frame.
// lowerBound() prices the same steps without running anything. runBench() takes the renderers, the
// single program and the many copies in turn and prints the results. Two conventions tie the parts
// together: steps are addressed by index, and callers keep a byte offset saying how much output a
// Screen has already had.
extern char** environ;

namespace brumeda::bench {
namespace {

using namespace console;
using namespace terminal;
using namespace scripted;
using Clock = std::chrono::steady_clock;

// Doubles as the end-of-frame mark: drawOurs() sends it after each frame, runRenderer() cuts the
// output at it and countWrites() looks for it in the trace. Its length of 4 bytes matters in both
// countWrites() and Pty::answerQueries().
constexpr std::string_view kCursorQuery = "\x1b[6n";
// F1 to F4 are in the ESC O form and F5 in the ESC [ form, as xterm sends them; these bytes are
// typed into the pseudo-terminal as they are.
constexpr std::string_view kTermF1 = "\x1bOP";
constexpr std::string_view kTermF2 = "\x1bOQ";
constexpr std::string_view kTermF3 = "\x1bOR";
constexpr std::string_view kTermF4 = "\x1bOS";
constexpr std::string_view kTermF5 = "\x1b[15~";

double millisBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void sleepMillis(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The values go through C varargs, so a std::string must be passed as c_str(). The result is cut
// to 255 characters, which long paths or messages can reach.
std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// The screens, taken from the magazine on the scripted platform.

struct Step {
    std::string name;
    Frame frame;
};

// A new magazine is started on every call and replays all the taps from the title, so a frame
// depends on nothing but its taps. The clear count in the frame therefore counts from the start of
// that replay, which magazineSteps() has to allow for.
Frame frameAfter(const std::vector<std::vector<std::uint8_t>>& taps) {
    magazine::testing::MagazineUnderTest magazine;
    for (const auto& bytes : taps) magazine.platform.whenIdle(Arrival{bytes});
    magazine.run();
    return frameOf(magazine.console->screen());
}

// Title; title -> menu; menu -> chapter 4, page 1; page 1 -> page 2; the same page again; page 2 -> the
// farewell. Each frame is the grid the reader sees at the next wait. The farewell is taken from the menu
// (F5) and its clears counted on from page 2's, as if it had followed that page.
std::vector<Step> magazineSteps() {
    using namespace scripted::keys;
    const auto letter = tap(console::scan::kA);
    const Frame title = frameAfter({});
    const Frame menu = frameAfter({letter});
    const Frame page1 = frameAfter({letter, tap(console::scan::kF4)});
    const Frame page2 = frameAfter({letter, tap(console::scan::kF4), tap(console::scan::kF1)});
    Frame farewell = frameAfter({letter, tap(console::scan::kF5)});
    // Renderers and lowerBound() detect a clear by comparing clear counts, so the farewell's count
    // must continue from page 2's. If the menu stood at 2, page 2 at 4 and the farewell at 4, the
    // raw counts of page 2 and the farewell would be equal and the clear would go unseen; the sum
    // gives 4 + (4 - 2) = 6.
    farewell.clearCount = page2.clearCount + (farewell.clearCount - menu.clearCount);
    // The positions are relied on elsewhere: runProgram() and traceProgram() pick frames by index,
    // runNcursesKeys() passes 2 and 3 to the client for the two pages, and runBench() treats index
    // 4, the identical redraw, apart. Adding or moving a step means changing those places too.
    return {{"title (first screen)", title},      {"title -> menu", menu},
            {"menu -> chapter 4, page 1", page1}, {"page 1 -> page 2", page2},
            {"identical redraw", page2},          {"page 2 -> farewell", farewell}};
}

// The frames file the children read: per frame the clear count (4 bytes, little-endian), the clear
// attribute, whether drawn, then code and attribute of each cell.
void writeFrames(const std::string& path, const std::vector<Frame>& frames) {
    std::string data;
    for (const Frame& frame : frames) {
        // Shifting the bytes out lowest first fixes the order in the file whatever the machine's
        // own byte order; readFrames() puts them together the same way.
        for (int shift = 0; shift < 32; shift += 8)
            data += static_cast<char>((frame.clearCount >> shift) & 0xFF);
        data += static_cast<char>(frame.clearAttribute);
        data += static_cast<char>(frame.touched ? 1 : 0);
        for (const Cell& cell : frame.cells) {
            data += static_cast<char>(cell.character);
            data += static_cast<char>(cell.attribute);
        }
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before any child is started.
    std::ofstream(path, std::ios::binary) << data;
}

std::vector<Frame> readFrames(const std::string& path) {
    const std::string data = readFile(path);
    // One record is 6 bytes of header and 2 per cell: for 80 x 25 that is 6 + 4000 = 4006. It must
    // match what writeFrames() puts out, as the file carries no size or version.
    constexpr std::size_t kSize = 6 + 2 * kScreenWidth * kScreenHeight;
    std::vector<Frame> frames;
    // Whole records alone are taken; a shorter rest at the end is dropped. Six frames make 24036
    // bytes, and a file that cannot be read gives no frames.
    for (std::size_t offset = 0; offset + kSize <= data.size(); offset += kSize) {
        Frame frame;
        frame.clearCount = 0;
        // The cast to an unsigned byte comes before widening, since a plain char of 0x80 or more
        // may be negative and would fill the upper bits of the count with ones.
        for (int i = 0; i < 4; ++i)
            frame.clearCount |= std::uint32_t{static_cast<std::uint8_t>(data[offset + i])} << (8 * i);
        frame.clearAttribute = static_cast<CellAttribute>(data[offset + 4]);
        frame.touched = data[offset + 5] != 0;
        for (std::size_t i = 0; i < frame.cells.size(); ++i)
            frame.cells[i] = Cell{static_cast<std::uint8_t>(data[offset + 6 + 2 * i]),
                                  static_cast<CellAttribute>(data[offset + 7 + 2 * i])};
        frames.push_back(frame);
    }
    return frames;
}

// The child that draws as the program does: modes begun once, then Renderer::render into one string and
// one write per flush; after each frame a cursor query whose answer it waits for, so the bench can tell
// the frames apart.
int drawOurs(const std::string& framesPath) {
    const std::vector<Frame> frames = readFrames(framesPath);
    termios modes{};
    // Raw mode is needed for the answer to the cursor query: it ends in R and not in a newline, so
    // a line-buffered terminal would never hand it over, and echo would send it back into the
    // measured output. It also stops the terminal from adding bytes to the output, such as a
    // carriage return before a newline.
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        cfmakeraw(&modes);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    Renderer renderer(RenderOptions{});
    std::string out;
    bool modesBegun = false;
    for (const Frame& frame : frames) {
        out.clear();
        // The mode sequences go into the same string as the first frame, so they count towards the
        // first step's bytes but do not cost a write of their own.
        if (!modesBegun) {
            Renderer::beginModes(out);
            modesBegun = true;
        }
        renderer.render(frame, out);
        // When the renderer has nothing to say there is no write at all, which is how an identical
        // redraw can come to zero writes as well as zero bytes. A short write ends the child with
        // 1 instead of being continued, because a second call would spoil the count of one write
        // per frame.
        if (!out.empty() &&
            ::write(STDOUT_FILENO, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            return 1;
        // The query is a write of its own and not appended to the frame, so that countWrites() can
        // recognise the call and leave it out of the count.
        if (::write(STDOUT_FILENO, kCursorQuery.data(), kCursorQuery.size()) < 0) return 1;
        char byte = 0;
        // R is the last byte of a cursor position report, so the loop swallows the whole answer.
        // It also ends when the terminal is gone, as read() then no longer returns 1.
        while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != 'R') {
        }
    }
    out.clear();
    // These closing bytes follow the last query. runRenderer() and countWrites() both stop at that
    // query, so the tidying up is charged to no step.
    renderer.finish(frames.back(), false, out);
    Renderer::restoreModes(out);
    // The comparison becomes the exit status: 0 when the write succeeded, 1 when it failed.
    return ::write(STDOUT_FILENO, out.data(), out.size()) < 0;
}

// ---------------------------------------------------------------------------------------------------------
// The lower bound: the bytes no renderer can do without, counted in the same terms as a renderer's choices.
// The glyph bytes of the cells that change; one SGR per change of pen (only the background for a blank);
// one cursor move per run of changed cells (the cheapest CSI move, or rewriting a shorter gap); an ECH for
// a blank run when shorter. A clear may blank the screen with one ED, and must when the area around the
// grid has to take a new background.

bool blank(std::uint8_t code) { return kCp437ToUnicode[code] == u' '; }

// Decides whether a reader could tell two cells apart. Foreground and blink are ignored for
// blanks, as they do not show there: a space in 0x17 and one in 0x1E look the same, while a letter
// in these two attributes does not. The mask 0x8F keeps the four foreground bits and the blink
// bit; the background is compared on its own before.
bool sameLook(const Cell& a, const Cell& b) {
    if (kCp437ToUnicode[a.character] != kCp437ToUnicode[b.character]) return false;
    if (attributeBackground(a.attribute) != attributeBackground(b.attribute)) return false;
    return blank(a.character) || (a.attribute & 0x8F) == (b.attribute & 0x8F);
}

// Meant for rows, columns and counts on the grid, so three digits are the most it returns; zero
// and negative numbers give 1.
std::size_t digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// Length of a one-parameter relative move. A distance of 1 is the default and needs no number, so
// ESC [ C takes 3 bytes, while ESC [ 12 C takes 5.
std::size_t relativeMoveCost(int distance) { return distance == 1 ? 3 : 3 + digits(distance); }

// What the imagined terminal is known to have after the bytes counted so far. The same object goes
// through all steps in order, so a pen or cursor left by one frame can save bytes in the next.
struct TerminalState {
    bool penKnown = false;
    // No attribute has the colour -1, so the first cell that needs a colour pays for setting it.
    int foreground = -1;
    int background = -1;
    bool blink = false;
    bool cursorKnown = false;
    int row = 1;
    int column = 1;
    std::optional<int> outside;  // background around the grid, when a clear set it
};

// Counts the bytes of the one SGR that takes the pen to `cell`, and updates `state` as if it had
// been sent; 0 means that the pen already fits. For a blank, foreground and blink are neither paid
// for nor recorded, so a later visible cell still pays if it needs them changed.
std::size_t penCost(TerminalState& state, const Cell& cell) {
    std::size_t parameters = 0, characters = 0;
    auto add = [&](std::size_t size) {
        ++parameters;
        characters += size;
    };
    if (!state.penKnown) {
        add(1);  // 0: the pen's other attributes are unknown
        // SGR 0 turns blink off and brings the terminal's default colours, which count here as no
        // palette colour, hence -1 for both. Cursor and outside background are carried over
        // because an SGR does not touch them.
        state = TerminalState{true, -1, -1, false, state.cursorKnown, state.row, state.column, state.outside};
    }
    const bool visible = !blank(cell.character);
    if (visible && state.foreground != attributeForeground(cell.attribute)) {
        add(2);
        state.foreground = attributeForeground(cell.attribute);
    }
    if (state.background != attributeBackground(cell.attribute)) {
        add(2);
        state.background = attributeBackground(cell.attribute);
    }
    if (visible && state.blink != attributeBlinks(cell.attribute)) {
        // Blink on is the parameter 5 and blink off is 25, hence one or two characters.
        add(attributeBlinks(cell.attribute) ? 1 : 2);
        state.blink = attributeBlinks(cell.attribute);
    }
    // ESC, [ and m make 3, and the parameters are joined by semicolons. From an unknown pen to a
    // visible cell with a new foreground and background there are three parameters of 1 + 2 + 2
    // characters: 3 + 5 + 2 = 10, as in ESC [ 0;37;44 m.
    return parameters == 0 ? 0 : 3 + characters + (parameters - 1);
}

// Takes the shortest of the absolute and relative moves. From row 5, column 10 to column 14 of
// that row, the full address costs 4 + 1 + 2 = 7, the column address 5 and the relative move 4, so
// 4 is returned. It does not return 0 for a cursor that is already in place; diffCost() handles
// that case itself.
std::size_t moveCost(const TerminalState& state, int row, int column) {
    // The full address leaves out what defaults to 1: ESC [ H for the top left corner, ESC [ row H
    // for the first column. It is the one form that works without knowing where the cursor is.
    std::size_t best = column == 1 ? (row == 1 ? 3 : 3 + digits(row)) : 4 + digits(row) + digits(column);
    if (!state.cursorKnown) return best;
    if (row == state.row) {
        if (column != state.column) best = std::min(best, relativeMoveCost(std::abs(column - state.column)));
        best = std::min(best, column == 1 ? std::size_t{3} : 3 + digits(column));
    } else if (column == state.column) {
        best = std::min(best, relativeMoveCost(std::abs(row - state.row)));
        best = std::min(best, row == 1 ? std::size_t{3} : 3 + digits(row));
    }
    return best;
}

// The cost of the cells of `back` that differ from `shown` (null: every cell), from `state` on.
std::size_t diffCost(const Grid* shown, const Grid& back, TerminalState& state) {
    // Walks the grid row by row and cuts each row into runs of changed cells. For each run it adds
    // the way there, then the pen changes and glyphs, and records where the cursor ends up, since
    // that decides the price of the next move.
    std::size_t bytes = 0;
    for (int row = 1; row <= kScreenHeight; ++row) {
        const Cell* now = back.data() + (row - 1) * kScreenWidth;
        const Cell* before = shown ? shown->data() + (row - 1) * kScreenWidth : nullptr;
        bool changed[kScreenWidth];
        // Looks are compared and not bytes, so a cell whose code or attribute changed without any
        // visible effect costs nothing.
        for (int i = 0; i < kScreenWidth; ++i) changed[i] = !before || !sameLook(before[i], now[i]);
        int i = 0;
        while (i < kScreenWidth) {
            if (!changed[i]) {
                ++i;
                continue;
            }
            int end = i;
            while (end + 1 < kScreenWidth && changed[end + 1]) ++end;
            // Reach the run.
            std::size_t move = moveCost(state, row, i + 1);
            // `i` counts from 0 and terminal columns from 1, hence i + 1. moveCost() has no answer
            // of zero, so the case of standing there already is settled here.
            if (state.cursorKnown && state.row == row && state.column == i + 1) move = 0;
            // Going right, the cells in between can be printed again instead of jumped over. From
            // column 5 to column 7 over two ASCII cells that is 2 bytes against 4 for ESC [ 2 C.
            // Pen changes within the gap are not added, which can only make the estimate lower, as
            // suits a lower bound.
            if (state.cursorKnown && state.row == row && state.column < i + 1) {
                std::size_t gap = 0;
                for (int k = state.column - 1; k < i; ++k) gap += utf8Glyph(now[k].character).size;
                move = std::min(move, gap);
            }
            bytes += move;
            // Its cells, a blank stretch of one background erased when that is shorter.
            bool endsErased = false;
            int erasedFrom = 0;
            for (int k = i; k <= end;) {
                if (blank(now[k].character)) {
                    int last = k;
                    while (last + 1 <= end && blank(now[last + 1].character) &&
                           attributeBackground(now[last + 1].attribute) ==
                               attributeBackground(now[k].attribute))
                        ++last;
                    // The stretch ends where the background changes, because one ECH erases in one
                    // background. Foregrounds may differ within it, as blanks do not show them, so
                    // the pen cost of the first cell covers the whole stretch.
                    const int count = last - k + 1;
                    bytes += penCost(state, now[k]);
                    // ECH leaves the cursor where it is, so an erase inside a run must also pay to
                    // step over the erased cells. Twelve blanks with more to follow cost 3 + 2 + 5
                    // = 10 against 12 spaces, so erasing wins; ten cost 10 against 10 and are
                    // printed. At the end of the run the step is not needed, and twelve cost 5.
                    const std::size_t erase =
                        3 + (count > 1 ? digits(count) : 0) + (last < end ? relativeMoveCost(count) : 0);
                    // Overwritten by each stretch and reset by each glyph, so after the loop it
                    // tells whether the last part of the run was erased.
                    endsErased = erase < static_cast<std::size_t>(count);
                    erasedFrom = k;
                    bytes += std::min(erase, static_cast<std::size_t>(count));
                    k = last + 1;
                } else {
                    bytes += penCost(state, now[k]) + utf8Glyph(now[k].character).size;
                    endsErased = false;
                    ++k;
                }
            }
            // After an erase the cursor still stands on the first erased cell. After printing it
            // stands one past the run: for indices 4 to 6, which are columns 5 to 7, that is
            // column 8, or end + 2. Printing into the last column leaves the cursor waiting to
            // wrap, so its position is then treated as unknown and the next move must be a full
            // address.
            state.cursorKnown = endsErased || end + 1 < kScreenWidth;
            state.row = row;
            state.column = endsErased ? erasedFrom + 1 : end + 2;
            i = end + 1;
        }
    }
    return bytes;
}

// Prices one step and moves `state` on to the end of it, so steps must be passed in order with the
// previous frame as `front`; null stands for a terminal whose contents are unknown. Of the ways
// allowed, the cheaper one for this step is taken.
std::size_t lowerBound(const Frame* front, const Frame& back, TerminalState& state) {
    if (!back.touched) return 0;
    // A clear is noticed by its count, not by the cells, since a screen may be cleared and redrawn
    // with the same content. For the first frame any clear at all counts.
    const bool cleared = front ? back.clearCount != front->clearCount : back.clearCount != 0;
    const int clearBackground = attributeBackground(back.clearAttribute);
    // With one ED: the pen's background, the ED, then what differs from the blank screen.
    auto byErase = [&](TerminalState& s) {
        // After the ED the screen holds blanks in the clear colour, so the cells are compared with
        // such a grid instead of with the previous frame. The 4 bytes added are ESC [ 2 J.
        Grid blankGrid;
        blankGrid.fill(Cell{' ', back.clearAttribute});
        std::size_t bytes = penCost(s, blankGrid[0]) + 4;
        // Treating the cursor as unknown after the erase makes the first move that follows be
        // priced as a full address.
        s.cursorKnown = false;
        s.outside = clearBackground;
        return bytes + diffCost(&blankGrid, back.cells, s);
    };
    // An empty `outside` is unequal to every colour, so the first clear has to erase. Later clears
    // in the same colour need not, as the area around the grid already has it.
    const bool mustErase = cleared && state.outside != clearBackground;
    // Erasing paints the area around the grid too, so it is allowed only if this frame cleared in
    // that colour or the area already has it.
    const bool mayErase = back.clearCount != 0 && (cleared || state.outside == clearBackground);
    if (mustErase) return byErase(state);
    // Both ways are tried on copies, because each changes the pen and the cursor as it counts.
    // Only the state of the way chosen is kept for the next step; on a tie it is the plain diff.
    TerminalState byDiffState = state;
    const std::size_t diff = diffCost(front ? &front->cells : nullptr, back.cells, byDiffState);
    if (mayErase) {
        TerminalState erasedState = state;
        const std::size_t erased = byErase(erasedState);
        if (erased < diff) {
            state = erasedState;
            return erased;
        }
    }
    state = byDiffState;
    return diff;
}

// ---------------------------------------------------------------------------------------------------------
// A terminal screen behind the pseudo-terminal, for checking what a renderer drew.

class Screen {
public:
    // Two unusual colours stand for the terminal's own defaults. A cell left unpainted then reads
    // back with these values, so mismatch() reports it instead of taking a default black for the
    // palette's black.
    static constexpr std::uint32_t kDefaultForeground = 0x123456;
    static constexpr std::uint32_t kDefaultBackground = 0x654321;

    Screen() : vt_(vterm_new(kScreenHeight, kScreenWidth)) {
        vterm_set_utf8(vt_, 1);
        // libvterm produces replies to queries in its input. They are thrown away here, because
        // this screen is for looking at; replies to a program come from Pty or from runRenderer().
        vterm_output_set_callback(
            vt_, [](const char*, std::size_t, void*) {}, nullptr);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
        VTermState* state = vterm_obtain_state(vt_);
        const VTermColor foreground = rgb(kDefaultForeground), background = rgb(kDefaultBackground);
        vterm_state_set_default_colors(state, &foreground, &background);
        // kPaletteRgb is indexed by attribute colour while the terminal's slots are in ANSI order,
        // so each slot is translated. Without it the two orders would disagree, for instance on
        // red and blue.
        for (int ansi = 0; ansi < 16; ++ansi) {
            const VTermColor colour = rgb(kPaletteRgb[ansiColourIndex(ansi)]);
            vterm_state_set_palette_color(state, ansi, &colour);
        }
    }
    // screen_ is a part of vt_ and goes with it. Copying is ruled out below because two objects
    // would otherwise free the same terminal.
    ~Screen() { vterm_free(vt_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The parser keeps its place between calls, so a sequence or a UTF-8 character may be split
    // over two calls. Each byte must be fed once and in order, which is what the callers' `fed`
    // offsets are for.
    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // The first cell that does not look as in `frame`, described; empty when all do.
    std::string mismatch(const Frame& frame) const {
        for (int row = 0; row < kScreenHeight; ++row)
            for (int column = 0; column < kScreenWidth; ++column) {
                const Cell& want = frame.cells[static_cast<std::size_t>(row * kScreenWidth + column)];
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
                // libvterm marks a cell with nothing in it by a zero character; to a reader it
                // looks like a space.
                const char32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
                const char32_t wanted = kCp437ToUnicode[want.character];
                bool right =
                    glyph == wanted && colour(cell.bg) == kPaletteRgb[attributeBackground(want.attribute)];
                // As in sameLook(), foreground and blink are checked for visible glyphs alone, so
                // a renderer may leave them as they are on blanks.
                if (wanted != U' ')
                    right = right && colour(cell.fg) == kPaletteRgb[attributeForeground(want.attribute)] &&
                            (cell.attrs.blink != 0) == attributeBlinks(want.attribute);
                if (!right)
                    return format(
                        "row %d column %d shows U+%04X fg %06X bg %06X, wants U+%04X attribute %02X", row + 1,
                        column + 1, static_cast<unsigned>(glyph), colour(cell.fg), colour(cell.bg),
                        static_cast<unsigned>(wanted), want.attribute);
            }
        return {};
    }

private:
    static VTermColor rgb(std::uint32_t value) {
        VTermColor colour;
        vterm_color_rgb(&colour, static_cast<std::uint8_t>(value >> 16),
                        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
        return colour;
    }
    // The colour is taken by value because the conversion changes it in place. The result is
    // packed as 0xRRGGBB so that it can be compared with kPaletteRgb directly.
    unsigned colour(VTermColor c) const {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        return (unsigned{c.rgb.red} << 16) | (unsigned{c.rgb.green} << 8) | c.rgb.blue;
    }

    VTerm* vt_;
    VTermScreen* screen_;
};

// ---------------------------------------------------------------------------------------------------------
// A program on a pseudo-terminal of 80 x 25. With `answer`, it replies like a terminal to the cursor
// position report (the cursor at the top left) and to DA1 (a VT220 with colour); the kitty keyboard query
// goes unanswered, as in xterm.

class Pty {
public:
    // Throws when no pseudo-terminal or process can be had. A command that cannot be executed does
    // not throw: the child then ends with 127, and callers notice it by the missing output.
    Pty(const std::vector<std::string>& command, bool answer) : answer_(answer) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
        // The name is copied at once, since ptsname() returns a buffer that its next call
        // overwrites.
        const std::string slaveName = ptsname(master_);
        // With a non-blocking master, drain() can read until there is nothing left instead of
        // hanging on the last read, and type() can notice a full input queue.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        winsize size{};
        size.ws_row = kScreenHeight;
        size.ws_col = kScreenWidth;
        // The size is set before the fork, so the program finds 80 x 25 the first time it asks.
        ioctl(master_, TIOCSWINSZ, &size);

        std::vector<std::string> arguments = command;
        std::vector<std::string> environment;
        // The listed variables are left out so that the results do not depend on the terminal and
        // locale the bench is started from; TERM and LANG are then put back with fixed values.
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view name =
                std::string_view(*entry).substr(0, std::string_view(*entry).find('='));
            if (name != "COLORTERM" && name != "BRUMEDA_PRINTER" && name != "TERM" && name != "LANG" &&
                name != "LC_ALL")
                environment.emplace_back(*entry);
        }
        environment.emplace_back("TERM=xterm-256color");
        environment.emplace_back("LANG=C.UTF-8");
        // The pointers are taken after both string vectors are complete. Adding a string later
        // could move the others and leave these arrays pointing to freed memory. All of it is
        // ready before the fork, so the child has nothing left to allocate.
        std::vector<char*> argv, envp;
        for (std::string& s : arguments) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : environment) envp.push_back(s.data());
        envp.push_back(nullptr);

        // The clock starts before the fork, so start-up times include creating the process and
        // loading the program.
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            // The child must lead a session of its own before it can take the terminal as its
            // controlling one. It also becomes the leader of a process group with its own pid as
            // number, which the signals sent to -pid_ depend on.
            setsid();
            const int terminal = ::open(slaveName.c_str(), O_RDWR);
            if (terminal < 0) _exit(126);
            ioctl(terminal, TIOCSCTTY, 0);
            dup2(terminal, STDIN_FILENO);
            dup2(terminal, STDOUT_FILENO);
            dup2(terminal, STDERR_FILENO);
            // Closes the extra descriptor of the terminal and any others inherited. A copy of the
            // terminal kept open elsewhere would keep the master from seeing that the program has
            // gone.
            closefrom(3);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Pty() {
        // Once status_ is set the process has been reaped and its pid may belong to another, so
        // nothing is signalled then. The second kill covers a child that has not reached setsid()
        // yet and so has no group of its own. Waiting afterwards leaves no zombie behind.
        if (pid_ > 0 && !status_) {
            ::kill(-pid_, SIGKILL);  // its process group: a program under strace goes with strace
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    pid_t pid() const { return pid_; }
    int fd() const { return master_; }
    Clock::time_point started() const { return started_; }
    const std::string& output() const { return output_; }
    // The time of the last read that brought bytes.
    Clock::time_point lastArrival() const { return lastArrival_; }

    // Reads everything there is now; how many bytes came.
    std::size_t drain() {
        std::size_t total = 0;
        char buffer[65536];
        for (;;) {
            // Zero or less ends the loop in two cases: nothing more for now, or the program's side
            // of the terminal closed. Callers cannot tell them apart here; waitExit() finds out
            // about the end.
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            // Stamped right after each read and before any checking, so that latencies do not
            // include the bench's own work on the bytes.
            lastArrival_ = Clock::now();
            output_.append(buffer, static_cast<std::size_t>(count));
            total += static_cast<std::size_t>(count);
        }
        if (answer_ && total > 0) answerQueries();
        return total;
    }
    // Waits up to `ms` for bytes, then drains.
    std::size_t pump(int ms) {
        pollfd ready{master_, POLLIN, 0};
        // A return of 0 means that nothing came in time, or that the poll woke for a closed
        // terminal with no bytes left.
        if (::poll(&ready, 1, ms) <= 0) return 0;
        return drain();
    }
    // Pumps until `done` holds; false after `ms` without it.
    bool pumpUntil(const std::function<bool()>& done, int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        // `done` is asked before the first wait, so bytes already read can satisfy it. It is
        // called again after each pump, and callers such as waitShows() use it to feed the screen
        // on the way.
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pump(static_cast<int>(std::min<long long>(left.count(), 50)));
        }
        return true;
    }
    // Pumps until no byte has come for `quietMs`.
    void settle(int quietMs, int maxMs = 5000) {
        // The first wait that brings nothing ends it. maxMs limits the case of a program that goes
        // on writing with shorter pauses than quietMs.
        const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
        while (Clock::now() < deadline && pump(quietMs) > 0) {
        }
    }
    void type(std::string_view bytes) {
        // A write may take part of the bytes, so the rest is tried again. A full queue is waited
        // for; on any other error the remaining bytes are dropped without a report, and the caller
        // sees it as a redraw that does not come.
        while (!bytes.empty()) {
            const ssize_t written = ::write(master_, bytes.data(), bytes.size());
            if (written < 0 && errno == EAGAIN) {
                pollfd ready{master_, POLLOUT, 0};
                ::poll(&ready, 1, 100);
                continue;
            }
            if (written <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // The exit status and resource use once the program has ended, pumping meanwhile.
    std::optional<rusage> waitExit(int ms) {
        // Returns nothing when the program is still running at the deadline, and may then be
        // called again. Pumping goes on because a program blocked on a full terminal would never
        // get to its exit. As a pump lasts up to 5 ms, the exit time can be late by about that
        // much.
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (!status_) {
            int status = 0;
            rusage usage{};
            if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
                status_ = status;
                usage_ = usage;
                exited_ = Clock::now();
                break;
            }
            if (Clock::now() >= deadline) return std::nullopt;
            pump(5);
        }
        // Picks up what was written between the last pump and the exit; the master can still be
        // read then.
        drain();
        return usage_;
    }
    Clock::time_point exited() const { return exited_; }
    void terminate() {
        // Signals the whole group without waiting. The process is reaped later, by waitExit() or
        // by the destructor.
        if (pid_ > 0 && !status_) ::kill(-pid_, SIGTERM);
    }

private:
    void answerQueries() {
        static constexpr std::string_view kDeviceAttributes[] = {"\x1b[c", "\x1b[0c"};
        // The search goes on from where the last one stopped, less up to 3 bytes: the longest
        // query has 4, so a cut-off one has at most 3 at the end. With 10 bytes of output ending
        // in ESC [ 6, the next search starts at 7, on the ESC. It does not go back before the end
        // of an answered query, so none is answered twice.
        std::size_t position = answered_;
        for (;;) {
            std::size_t next = std::string::npos, length = 0;
            std::string_view reply;
            // Keeps whichever query comes first from `position` on, so the replies go out in the
            // order the program asked. A query that is not found gives npos, the largest value,
            // and so loses by itself.
            auto consider = [&](std::string_view query, std::string_view answer) {
                const std::size_t at = output_.find(query, position);
                if (at < next) {
                    next = at;
                    length = query.size();
                    reply = answer;
                }
            };
            consider(kCursorQuery, "\x1b[1;1R");
            for (std::string_view query : kDeviceAttributes) consider(query, "\x1b[?62;22c");
            if (next == std::string::npos) break;
            type(reply);
            position = next + length;
        }
        // A query cut off at the end is found next time.
        answered_ = std::max(position, output_.size() > 3 ? output_.size() - 3 : 0);
    }

    bool answer_;
    int master_ = -1;
    pid_t pid_ = -1;
    // Empty until the process has been reaped; signalling and waiting both check it first.
    std::optional<int> status_;
    rusage usage_{};
    // Everything read since the start, with nothing removed, so callers can keep offsets into it.
    // Views into it hold only until the next read, which may move the text.
    std::string output_;
    std::size_t answered_ = 0;
    Clock::time_point started_{}, lastArrival_{}, exited_{};
};

// ---------------------------------------------------------------------------------------------------------
// What /proc says about a process.

struct Usage {
    double cpuSeconds = 0;  // all threads: time on a CPU (schedstat)
    long voluntary = 0;     // context switches, all threads
    long involuntary = 0;
    int threads = 0;
};

// Adds up the threads that exist at this moment, so two readings are compared to get the use in
// between. A process that has gone gives zeros.
Usage usageOf(pid_t pid) {
    Usage usage;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (!tasks) return usage;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = dir + "/" + entry->d_name;
        std::istringstream schedstat(readFile(task + "/schedstat"));
        // The first number in schedstat is the time on a CPU in nanoseconds. It is finer than the
        // clock ticks of /proc/PID/stat, which matters for idle times of well under a millisecond.
        double nanos = 0;
        schedstat >> nanos;
        usage.cpuSeconds += nanos / 1e9;
        std::istringstream status(readFile(task + "/status"));
        for (std::string line; std::getline(status, line);) {
            // 24 and 27 are the lengths of the two field names with their colons. Testing the
            // start of the line keeps the voluntary count from also matching the nonvoluntary
            // line.
            if (line.starts_with("voluntary_ctxt_switches:")) usage.voluntary += std::stol(line.substr(24));
            if (line.starts_with("nonvoluntary_ctxt_switches:"))
                usage.involuntary += std::stol(line.substr(27));
        }
        ++usage.threads;
    }
    closedir(tasks);
    return usage;
}

// A field of /proc/PID/status or smaps_rollup in kB, or -1.
long kilobytes(const std::string& path, std::string_view field) {
    // A file that cannot be read comes back as an empty text, so it gives -1 like a field that is
    // not there.
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}
long peakResidentKb(pid_t pid) { return kilobytes("/proc/" + std::to_string(pid) + "/status", "VmHWM:"); }
// Pss divides each shared page among the processes that map it, so the figures of many copies can
// be added without counting shared pages once per copy.
long pssKb(pid_t pid) { return kilobytes("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"); }

// ---------------------------------------------------------------------------------------------------------
// Part 1: each renderer draws the steps in its own pseudo-terminal.

struct RenderRun {
    std::vector<std::size_t> bytes;  // per step, read from the master side
    std::vector<long> writes;        // per step, write calls to the terminal (-1: not counted)
    std::vector<long> tracedBytes;   // per step, bytes of those calls
    std::vector<std::string> problems;
};

// Write calls per step from `strace -f -e trace=write`: the calls between two cursor queries.
void countWrites(const std::string& tracePath, std::size_t steps, RenderRun& run) {
    run.writes.assign(steps, 0);
    run.tracedBytes.assign(steps, 0);
    std::istringstream trace(readFile(tracePath));
    std::size_t step = 0;
    // Ends with the query of the last step, which leaves the renderer's closing write out of the
    // count.
    for (std::string line; std::getline(trace, line) && step < steps;) {
        const std::size_t call = line.find("write(");
        if (call == std::string::npos) continue;
        const int fd = std::atoi(line.c_str() + call + 6);
        // Searched from the right, because the text being written is printed in the same line and
        // may contain an equals sign itself.
        const std::size_t equals = line.rfind(" = ");
        if (fd != STDOUT_FILENO || equals == std::string::npos) continue;
        const long result = std::atol(line.c_str() + equals + 3);
        // This is the cursor query as strace prints it, with ESC in octal and the length after it.
        // It closes the current step and is not counted as a write of the frame.
        if (line.find("\"\\33[6n\", 4)") != std::string::npos) {
            ++step;
            continue;
        }
        ++run.writes[step];
        run.tracedBytes[step] += result;
    }
}

RenderRun runRenderer(std::vector<std::string> command, const std::vector<Step>& steps,
                      const std::string& strace, const std::string& tracePath) {
    // The trace goes to a file with -o, so strace adds nothing to the terminal output that is
    // being measured.
    if (!strace.empty()) {
        std::vector<std::string> traced = {strace, "-f", "-qq", "-e", "trace=write", "-o", tracePath, "--"};
        traced.insert(traced.end(), command.begin(), command.end());
        command = traced;
    }
    RenderRun run;
    // The automatic replies are off because the loop below answers each query itself, after the
    // frame has been checked. The child thus waits at the end of each frame until the bench is
    // done with it.
    Pty pty(command, false);
    Screen screen;
    std::size_t stepStart = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        std::size_t query = std::string::npos;
        const bool arrived = pty.pumpUntil(
            [&] {
                query = pty.output().find(kCursorQuery, stepStart);
                return query != std::string::npos;
            },
            20000);
        if (!arrived) {
            run.problems.push_back("no end of frame for step " + std::to_string(k + 1));
            return run;
        }
        // A view into the collected output, without the query itself. It is used up before type()
        // and the next pump, since more output could move the text.
        const std::string_view drawn(pty.output().data() + stepStart, query - stepStart);
        run.bytes.push_back(drawn.size());
        screen.feed(drawn);
        // Compared with the frame at the end of the step, on a screen that keeps what earlier
        // steps drew, so a cell wrongly skipped in a diff shows up here.
        if (const std::string wrong = screen.mismatch(steps[k].frame); !wrong.empty())
            run.problems.push_back(steps[k].name + ": " + wrong);
        stepStart = query + kCursorQuery.size();
        pty.type("\x1b[1;1R");
    }
    // The trace is complete only when strace has ended, so the counting has to come after this
    // wait.
    if (!pty.waitExit(10000)) run.problems.push_back("the renderer did not end");
    if (strace.empty()) {
        run.writes.assign(steps.size(), -1);
        run.tracedBytes.assign(steps.size(), -1);
    } else {
        countWrites(tracePath, steps.size(), run);
        // Checks the two measurements against each other: the bytes the write calls report must be
        // the bytes that came out of the terminal. A difference would mean that the terminal
        // changed the output or that calls were put down to the wrong step.
        for (std::size_t k = 0; k < steps.size() && k < run.bytes.size(); ++k)
            if (run.tracedBytes[k] != static_cast<long>(run.bytes[k]))
                run.problems.push_back(steps[k].name + ": strace saw " + std::to_string(run.tracedBytes[k]) +
                                       " bytes written, the terminal read " + std::to_string(run.bytes[k]));
    }
    return run;
}

// ---------------------------------------------------------------------------------------------------------
// Part 2: programs driven by keys.

struct Percentiles {
    double median = 0, p95 = 0;
};
// Works on its own sorted copy; no values give zeros. The 95th percentile is a value that was
// measured, by nearest rank: of 20 it is ceil(19) - 1 = index 18, the nineteenth. The median of an
// even number is the mean of the middle two.
Percentiles percentiles(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        const std::size_t index =
            static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
        return values[std::min(index, values.size() - 1)];
    };
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, at(0.95)};
}

// Pumps `pty` into `screen` until the screen shows `frame`; false after `ms`.
bool waitShows(Pty& pty, Screen& screen, std::size_t& fed, const Frame& frame, int ms) {
    // `fed` belongs to the caller and carries over between calls, so that the screen gets each
    // byte once. Returning true means that the picture is right, not that the output is over:
    // bytes without a visible effect may follow, and callers that need the end settle afterwards.
    return pty.pumpUntil(
        [&] {
            // Without new bytes the answer is no, even if the screen already shows the frame. This
            // keeps a redraw from being taken as seen before it came, but it also means that a key
            // that changes nothing cannot be waited for in this way.
            if (fed == pty.output().size()) return false;
            screen.feed(std::string_view(pty.output()).substr(fed));
            fed = pty.output().size();
            return screen.mismatch(frame).empty();
        },
        ms);
}

struct KeyRun {
    std::vector<double> latenciesMs;
    double cpuPerChangeMs = 0;
    long peakKb = -1;
    std::vector<std::string> problems;
};

// Presses F1 and F2 in turn on a program that shows `first`, F1 leading to `second` and F2 back. The
// bytes of each redraw are learned first (the screen checked); then each press is timed from the write
// of its bytes to the read of the last byte of its redraw, and the screen checked after.
void pressBackAndForth(Pty& pty, Screen& screen, std::size_t& fed, const Frame& first, const Frame& second,
                       int presses, KeyRun& run) {
    // Index 0 is F1 and index 1 is F2. The first round records the size of each redraw, the second
    // checks that it repeats, since the timed loop recognises the end of a redraw by this number
    // of bytes.
    std::size_t bytesFor[2] = {0, 0};
    for (int round = 0; round < 2; ++round)
        for (int key = 0; key < 2; ++key) {
            const std::size_t before = pty.output().size();
            pty.type(key == 0 ? kTermF1 : kTermF2);
            if (!waitShows(pty, screen, fed, key == 0 ? second : first, 3000)) {
                run.problems.push_back("no redraw after a key");
                return;
            }
            // Waits for the tail of the redraw, so that the size learned is the full one and not
            // just what was needed to make the picture right.
            pty.settle(100);
            screen.feed(std::string_view(pty.output()).substr(fed));
            fed = pty.output().size();
            const std::size_t size = pty.output().size() - before;
            if (round == 1 && size != bytesFor[key])
                run.problems.push_back("redraws of one key differ in size");
            bytesFor[key] = size;
        }
    // Taken after the learning rounds, so that their CPU time is not charged to the timed presses.
    const Usage before = usageOf(pty.pid());
    for (int i = 0; i < presses; ++i) {
        const int key = i % 2;
        const std::size_t start = pty.output().size();
        const auto pressed = Clock::now();
        pty.type(key == 0 ? kTermF1 : kTermF2);
        // Counts bytes only and leaves the parsing for later, because running the terminal
        // emulation here would add its own time to the latency. The limit of 3 seconds ends a
        // redraw that comes out shorter than learned.
        while (pty.output().size() - start < bytesFor[key] &&
               Clock::now() - pressed < std::chrono::seconds(3))
            pty.pump(1000);
        const auto last = pty.lastArrival();
        screen.feed(std::string_view(pty.output()).substr(fed));
        fed = pty.output().size();
        if (pty.output().size() - start != bytesFor[key] ||
            !screen.mismatch(key == 0 ? second : first).empty()) {
            run.problems.push_back(format("press %d: %zu bytes, wanted %zu, or the screen is wrong", i + 1,
                                          pty.output().size() - start, bytesFor[key]));
            // A press with a wrong result gives no latency, so there can be fewer latencies than
            // presses; the report prints how many there were.
            continue;
        }
        run.latenciesMs.push_back(millisBetween(pressed, last));
        sleepMillis(5);
    }
    const Usage after = usageOf(pty.pid());
    // Seconds of CPU over all presses, turned into milliseconds for one: 0.05 s over 200 presses
    // is 0.25 ms. main() makes sure that there are at least two presses.
    run.cpuPerChangeMs = (after.cpuSeconds - before.cpuSeconds) * 1e3 / presses;
    run.peakKb = peakResidentKb(pty.pid());
}

struct Idle {
    double seconds = 0;
    double cpuPercent = 0;
    double wakeUpsPerSecond = 0;  // voluntary context switches
    long involuntary = 0;
    bool measured = false;
};

// Leaves the program alone for `seconds`, reading whatever it writes.
Idle idleFor(Pty& pty, double seconds) {
    // The two readings enclose the wait, so the differences belong to the program alone. The rates
    // are divided by the time that really passed and not by the time asked for: 0.005 s of CPU in
    // 10 s gives 0.05 percent. Output is still read, as a full terminal would change how the
    // program behaves.
    const Usage before = usageOf(pty.pid());
    const auto start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) pty.pump(static_cast<int>(std::max(1.0, millisBetween(Clock::now(), end))));
    const Usage after = usageOf(pty.pid());
    const double elapsed = millisBetween(start, Clock::now()) / 1e3;
    return {elapsed, 100 * (after.cpuSeconds - before.cpuSeconds) / elapsed,
            static_cast<double>(after.voluntary - before.voluntary) / elapsed,
            after.involuntary - before.involuntary, true};
}

struct ProgramResults {
    // Stays false, with the reason in `why`, until the program has shown its title in all the
    // start-up runs; runBench() then skips the other program measurements as well.
    bool available = false;
    std::string why;
    std::vector<double> startMs;
    KeyRun keys;
    Idle page, title, farewell;
    double farewellMs = 0;
    long farewellWakeUpsToExit = -1;
    double farewellCpuToExitMs = 0;
    std::vector<std::string> problems;
};

ProgramResults runProgram(const std::string& program, const std::vector<Step>& steps, int presses) {
    ProgramResults results;
    const Frame& title = steps[0].frame;
    const Frame& menu = steps[1].frame;
    const Frame& page1 = steps[2].frame;
    const Frame& page2 = steps[3].frame;
    const Frame& farewell = steps[5].frame;
    if (access(program.c_str(), X_OK) != 0) {
        results.why = program + " is not there";
        return results;
    }
    // Start to the first complete screen.
    for (int i = 0; i < 20; ++i) {
        // A new process each time; the one before has been killed and reaped by its destructor, so
        // the starts do not run side by side.
        Pty pty({program}, true);
        Screen screen;
        std::size_t fed = 0;
        if (!waitShows(pty, screen, fed, title, 5000)) {
            results.why = "the program shows no title screen: " + screen.mismatch(title);
            return results;
        }
        // Ends at the read that completed the picture, so the time spent comparing screens is left
        // out.
        results.startMs.push_back(millisBetween(pty.started(), pty.lastArrival()));
    }
    results.available = true;

    // The title's wait.
    {
        Pty pty({program}, true);
        Screen screen;
        std::size_t fed = 0;
        waitShows(pty, screen, fed, title, 5000);
        pty.settle(200);
        results.title = idleFor(pty, 10);
    }

    Pty pty({program}, true);
    Screen screen;
    std::size_t fed = 0;
    // Types a key and waits for its screen, then for quiet, so that the next key is not sent into
    // the middle of a redraw. A failure is recorded with the first wrong cell, and the session
    // ends there with what has been measured so far.
    auto go = [&](std::string_view key, const Frame& frame, const char* where) {
        pty.type(key);
        if (!waitShows(pty, screen, fed, frame, 5000)) {
            results.problems.push_back(std::string("did not reach ") + where + ": " + screen.mismatch(frame));
            return false;
        }
        pty.settle(100);
        return true;
    };
    if (!waitShows(pty, screen, fed, title, 5000)) return results;
    pty.settle(200);
    if (!go("a", menu, "the menu") || !go(kTermF4, page1, "chapter 4")) return results;
    // An odd number of presses ends on page 2 and an even one on page 1. What follows works from
    // either, since F3 leads to the menu from both.
    pressBackAndForth(pty, screen, fed, page1, page2, presses, results.keys);
    results.page = idleFor(pty, 10);
    if (!go(kTermF3, menu, "the menu again")) return results;
    pty.type(kTermF5);
    if (!waitShows(pty, screen, fed, farewell, 5000)) {
        results.problems.push_back("no farewell: " + screen.mismatch(farewell));
        return results;
    }
    const auto shown = pty.lastArrival();
    // The starting point for the figures up to the exit. No settling comes before it, unlike in
    // go(), because the timed wait of the farewell is already running.
    const Usage atFarewell = usageOf(pty.pid());
    // The timed wait until just before its end, then on to the exit.
    Idle wait = idleFor(pty, 4.8);
    results.farewell = wait;
    if (const auto usage = pty.waitExit(10000)) {
        results.farewellMs = millisBetween(shown, pty.exited());
        // The usage returned at the exit covers the whole life of the process, so what it had used
        // when the farewell appeared is taken off.
        results.farewellWakeUpsToExit = usage->ru_nvcsw - atFarewell.voluntary;
        const double cpu = static_cast<double>(usage->ru_utime.tv_sec + usage->ru_stime.tv_sec) +
                           static_cast<double>(usage->ru_utime.tv_usec + usage->ru_stime.tv_usec) / 1e6;
        results.farewellCpuToExitMs = (cpu - atFarewell.cpuSeconds) * 1e3;
    } else {
        results.problems.push_back("the program did not end after the farewell");
    }
    return results;
}

// The program itself under strace: its write calls and bytes for each screen, from start to exit. Writes go
// to the terminal and to the wake-up pipe of its own threads (one byte); only the terminal's count.
struct TracedStep {
    std::string name;
    std::size_t bytes = 0;
    long writes = 0;
};

std::vector<TracedStep> traceProgram(const std::string& program, const std::string& strace,
                                     const std::string& tracePath, const std::vector<Step>& steps,
                                     std::vector<std::string>& problems) {
    // One line of the walk through the program: what to type and what to expect. `redraws` must be
    // false for a key without effect, because waitShows() would wait for output that does not
    // come.
    struct Key {
        std::string name;
        std::string_view bytes;
        const Frame* frame;  // what the screen then shows; null: the program ends
        bool redraws = true;
    };
    const std::vector<Key> keys = {
        {"start -> title", {}, &steps[0].frame},
        {"title -> menu (a)", "a", &steps[1].frame},
        {"menu -> chapter 4, page 1 (F4)", kTermF4, &steps[2].frame},
        {"page 1 -> page 2 (F1)", kTermF1, &steps[3].frame},
        {"a key the page does not bind (x)", "x", &steps[3].frame, false},
        {"page 2 -> menu (F3)", kTermF3, &steps[1].frame},
        {"menu -> farewell (F5)", kTermF5, &steps[5].frame},
        {"farewell -> end (5 s)", {}, nullptr},
    };
    std::vector<TracedStep> traced;
    std::vector<double> starts;  // wall-clock seconds, as strace -ttt gives them
    // strace -ttt stamps its lines with seconds since the epoch, so these times need the wall
    // clock and not the steady one used elsewhere.
    auto wallNow = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    {
        // The block ends this Pty before the trace is read below, so that strace is no longer
        // writing to the file.
        Pty pty({strace, "-f", "-qq", "-ttt", "-e", "trace=write", "-o", tracePath, program}, true);
        Screen screen;
        std::size_t fed = 0;
        for (const Key& key : keys) {
            const std::size_t before = pty.output().size();
            // Noted before the key is typed, so the writes it causes are stamped later than this
            // and fall into its step.
            starts.push_back(wallNow());
            if (!key.bytes.empty()) pty.type(key.bytes);
            if (key.frame) {
                if (key.redraws && !waitShows(pty, screen, fed, *key.frame, 5000)) {
                    problems.push_back(key.name + ": " + screen.mismatch(*key.frame));
                    return {};
                }
                // The quiet time keeps the steps apart: late writes of one screen are over before
                // the next start time is taken. For a key without a redraw this is also the whole
                // wait.
                pty.settle(300);
                screen.feed(std::string_view(pty.output()).substr(fed));
                fed = pty.output().size();
                if (!screen.mismatch(*key.frame).empty()) problems.push_back(key.name + ": wrong screen");
            } else if (!pty.waitExit(10000)) {
                problems.push_back("the program did not end after the farewell");
            }
            traced.push_back({key.name, pty.output().size() - before, 0});
        }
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
        // With -f each line begins with a process id, then the time, then the call. The first
        // space ends the id, and the 7 added to `call` skips the space, the name and the bracket
        // up to the descriptor.
        const std::size_t space = line.find(' ');
        calls.push_back({std::atof(line.c_str() + space + 1), std::atoi(line.c_str() + call + 7),
                         std::atol(line.c_str() + equals + 3)});
    }
    // The descriptor is found by size and not assumed to be 1. A screen takes far more than the
    // single byte sent to the wake-up pipe, so the largest write points to the terminal.
    int terminal = -1;
    long largest = -1;
    for (const Call& c : calls)
        if (c.bytes > largest) {
            largest = c.bytes;
            terminal = c.fd;
        }
    for (const Call& c : calls) {
        if (c.fd != terminal) continue;
        // Finds the last step that had begun when the call was made. With starts at 100.0, 100.9
        // and 101.6, a call at 101.0 belongs to step 1; calls after the last start stay in the
        // last step.
        std::size_t k = 0;
        while (k + 1 < starts.size() && c.time >= starts[k + 1]) ++k;
        ++traced[k].writes;
    }
    return traced;
}

// Does for the client what runProgram() does for the program's pages, with the same presses and
// checks, so that the two latencies can be compared. The 2 and 3 are the places of the two pages
// in the frames file.
KeyRun runNcursesKeys(const std::string& client, const std::string& framesPath,
                      const std::vector<Step>& steps, int presses) {
    KeyRun run;
    Pty pty({client, "keys", framesPath, "2", "3"}, true);
    Screen screen;
    std::size_t fed = 0;
    if (!waitShows(pty, screen, fed, steps[2].frame, 5000)) {
        run.problems.push_back("the ncurses client shows no page: " + screen.mismatch(steps[2].frame));
        return run;
    }
    pty.settle(100);
    pressBackAndForth(pty, screen, fed, steps[2].frame, steps[3].frame, presses, run);
    pty.type("q");
    pty.waitExit(5000);
    return run;
}

struct ScaleResults {
    int copies = 0;
    // Copies whose screen was checked and right. It is compared with the number asked for, so that
    // copies that failed to start or got stuck cannot make the totals look good.
    int onMenu = 0;
    double pssMiB = 0;
    double cpuPercent = 0;
    double wakeUpsPerSecond = 0;
    double seconds = 0;
    std::string why;
};

// Many copies idle on their menus at once.
ScaleResults runScale(const std::string& program, const std::vector<Step>& steps, int copies) {
    ScaleResults results;
    results.copies = copies;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Each copy holds a master descriptor open in this process, so hundreds of them can exceed the
    // usual soft limit. Raising it to the hard limit needs no privilege.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<std::unique_ptr<Pty>> ptys;
    // Waits on all terminals in one poll and drains the ones that have something, which also
    // answers their queries. Returns false after a quiet `ms`, and that is what ends settleAll().
    auto pumpAll = [&](int ms) {
        std::vector<pollfd> ready;
        for (const auto& pty : ptys) ready.push_back({pty->fd(), POLLIN, 0});
        if (::poll(ready.data(), ready.size(), ms) <= 0) return false;
        for (std::size_t i = 0; i < ready.size(); ++i)
            if (ready[i].revents) ptys[i]->drain();
        return true;
    };
    auto settleAll = [&](int quietMs, int maxMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
        while (Clock::now() < deadline && pumpAll(quietMs)) {
        }
    };
    try {
        for (int i = 0; i < copies; ++i) {
            ptys.push_back(std::make_unique<Pty>(std::vector<std::string>{program}, true));
            // After every 25 starts the new copies are served for a moment, so that their queries
            // do not wait until all of them have been started.
            if (i % 25 == 24) settleAll(20, 2000);
        }
    } catch (const std::exception& error) {
        // The copies that did start are still measured. results.copies keeps the number asked for,
        // so the targets count as missed.
        results.why = format("started %zu copies: %s", ptys.size(), error.what());
    }
    settleAll(500, 60000);
    for (const auto& pty : ptys) pty->type("a");
    settleAll(500, 60000);
    for (const auto& pty : ptys) {
        // A new screen is given the whole output from the start, so no screen has to be kept for
        // each copy while it runs.
        Screen screen;
        screen.feed(pty->output());
        if (screen.mismatch(steps[1].frame).empty()) ++results.onMenu;
    }
    std::vector<Usage> before;
    for (const auto& pty : ptys) before.push_back(usageOf(pty->pid()));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(10);
    while (Clock::now() < end) pumpAll(static_cast<int>(std::max(1.0, millisBetween(Clock::now(), end))));
    results.seconds = millisBetween(start, Clock::now()) / 1e3;
    double cpu = 0;
    long wakeUps = 0;
    long pss = 0;
    for (std::size_t i = 0; i < ptys.size(); ++i) {
        const Usage after = usageOf(ptys[i]->pid());
        cpu += after.cpuSeconds - before[i].cpuSeconds;
        wakeUps += after.voluntary - before[i].voluntary;
        // A copy whose Pss cannot be read gives -1 and is counted as 0 instead of lowering the
        // sum.
        pss += std::max(0L, pssKb(ptys[i]->pid()));
    }
    results.cpuPercent = 100 * cpu / results.seconds;
    results.wakeUpsPerSecond = static_cast<double>(wakeUps) / results.seconds;
    results.pssMiB = static_cast<double>(pss) / 1024;
    // Every copy ends: a termination signal first, then SIGKILL in the destructor for any left.
    for (const auto& pty : ptys) pty->terminate();
    // All copies were signalled before the first wait, so they end side by side and the waits do
    // not add up in the normal case.
    for (const auto& pty : ptys) pty->waitExit(2000);
    ptys.clear();
    return results;
}

// ---------------------------------------------------------------------------------------------------------
// The report.

std::string machine() {
    std::string model = "unknown";
    std::istringstream cpu(readFile("/proc/cpuinfo"));
    for (std::string line; std::getline(cpu, line);)
        if (line.starts_with("model name")) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    utsname name{};
    uname(&name);
    return format("%ld CPUs (nproc), %s, Linux %s", sysconf(_SC_NPROCESSORS_ONLN), model.c_str(),
                  name.release);
}

// A divisor of zero or less gives n/a. That happens for the identical redraw, whose lower bound is
// 0, and for a step without a measurement, which is passed as -1.
std::string ratio(double a, double b) { return b > 0 ? format("%.3f", a / b) : "n/a"; }
const char* met(bool yes) { return yes ? "met" : "**missed**"; }

struct Options {
    std::string program = BRUMEDA_PROGRAM;
    std::string ncurses = BRUMEDA_NCURSES_CLIENT;
    int presses = 200;
    int copies = 500;
    bool renderOnly = false;
};

std::string findStrace() {
    for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
        if (access(path, X_OK) == 0) return path;
    // An empty result means that writes are not counted: runRenderer() then fills in -1 and the
    // program is not traced.
    return {};
}

int runBench(const Options& options, const std::string& self) {
    // mkdtemp() writes the final name into this array, so it has to be a changeable copy and not a
    // pointer to a literal.
    char dirTemplate[] = "/tmp/brumeda-bench-XXXXXX";
    if (!mkdtemp(dirTemplate)) throw std::runtime_error("no temporary directory");
    const std::string dir = dirTemplate;
    const std::string framesPath = dir + "/frames";

    const std::vector<Step> steps = magazineSteps();
    std::vector<Frame> frames;
    for (const Step& step : steps) frames.push_back(step.frame);
    writeFrames(framesPath, frames);

    std::printf("# brumeda benchmark\n\nMachine: %s.\n\n", machine().c_str());
    const std::string strace = findStrace();
    const RenderRun ours = runRenderer({self, "--draw-ours", framesPath}, steps, strace, dir + "/ours.trace");
    const RenderRun theirs =
        runRenderer({options.ncurses, "sequence", framesPath}, steps, strace, dir + "/ncurses.trace");

    std::printf("## 1. Rendering the same screens\n\n");
    std::printf(
        "Write calls: %s. Bytes: read from the master side, up to each frame's cursor query.\n\n",
        strace.empty() ? "not counted (no strace)" : "`strace -f -e trace=write`, calls to the terminal");
    std::printf(
        "| Transition | ours bytes | ours writes | ncurses bytes | ncurses writes | lower bound | ours / "
        "bound "
        "| ours / ncurses |\n|---|---:|---:|---:|---:|---:|---:|---:|\n");
    // Shared by all steps of the loop, since each bound starts from the pen, cursor and background
    // the one before ended with.
    TerminalState state;
    bool bytesTarget = true, boundTarget = true, redrawTarget = true, writesTarget = true;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const std::size_t bound = lowerBound(k == 0 ? nullptr : &steps[k - 1].frame, steps[k].frame, state);
        // A renderer that stopped early has fewer entries; the -1 put in their place fails the
        // targets below.
        const double o = k < ours.bytes.size() ? static_cast<double>(ours.bytes[k]) : -1;
        const double n = k < theirs.bytes.size() ? static_cast<double>(theirs.bytes[k]) : -1;
        const long ow = k < ours.writes.size() ? ours.writes[k] : -1;
        const long nw = k < theirs.writes.size() ? theirs.writes[k] : -1;
        std::printf("| %s | %.0f | %ld | %.0f | %ld | %zu | %s | %s |\n", steps[k].name.c_str(), o, ow, n, nw,
                    bound, ratio(o, static_cast<double>(bound)).c_str(), ratio(o, n).c_str());
        // Step 4 is the identical redraw, where the bound is 0 and a ratio says nothing, so it has
        // a target of its own.
        if (k == 4) {
            redrawTarget = o == 0;
        } else {
            // The first screen has the stricter limit: if ncurses takes 2000 bytes there, ours may
            // take 1800; on the others it may take as many as ncurses.
            bytesTarget = bytesTarget && o >= 0 && n > 0 && o <= (k == 0 ? 0.9 : 1.0) * n;
            boundTarget = boundTarget && o >= 0 && o <= 1.15 * static_cast<double>(bound);
            writesTarget = writesTarget && ow == 1;
        }
    }
    for (const std::string& problem : ours.problems) std::printf("\n- ours: %s", problem.c_str());
    for (const std::string& problem : theirs.problems) std::printf("\n- ncurses: %s", problem.c_str());
    std::printf("\n\n");

    std::printf("## 2. The whole program\n\n");
    // The second part takes a good while, with three fixed waits for one copy and another for
    // many, so the first part is put out before it.
    std::fflush(stdout);
    ProgramResults program;
    std::vector<TracedStep> programSteps;
    KeyRun ncursesKeys;
    ScaleResults scale;
    if (!options.renderOnly) {
        program = runProgram(options.program, steps, options.presses);
        if (program.available) {
            if (!strace.empty())
                programSteps =
                    traceProgram(options.program, strace, dir + "/program.trace", steps, program.problems);
            ncursesKeys = runNcursesKeys(options.ncurses, framesPath, steps, options.presses);
            scale = runScale(options.program, steps, options.copies);
        }
    }
    if (!program.available) {
        std::printf("Not measured: %s.\n\n", options.renderOnly ? "--render-only" : program.why.c_str());
    } else {
        if (!programSteps.empty()) {
            std::printf(
                "The program itself under `strace -f -ttt -e trace=write`, screen by screen (bytes read from "
                "the master side, write calls to the terminal):\n\n| Step | bytes | writes "
                "|\n|---|---:|---:|\n");
            for (const TracedStep& step : programSteps)
                std::printf("| %s | %zu | %ld |\n", step.name.c_str(), step.bytes, step.writes);
            std::printf("\n");
        }
        const Percentiles oursLatency = percentiles(program.keys.latenciesMs);
        const Percentiles theirLatency = percentiles(ncursesKeys.latenciesMs);
        const Percentiles start = percentiles(program.startMs);
        std::printf("| Measure | ours | ncurses client | ours / ncurses |\n|---|---:|---:|---:|\n");
        std::printf(
            "| key to complete screen, median (F1/F2 on chapter 4, %zu / %zu presses) | %.3f ms | %.3f ms | "
            "%s |\n",
            program.keys.latenciesMs.size(), ncursesKeys.latenciesMs.size(), oursLatency.median,
            theirLatency.median, ratio(oursLatency.median, theirLatency.median).c_str());
        std::printf("| key to complete screen, 95th percentile | %.3f ms | %.3f ms | %s |\n", oursLatency.p95,
                    theirLatency.p95, ratio(oursLatency.p95, theirLatency.p95).c_str());
        std::printf("| CPU per page change (all threads, schedstat) | %.3f ms | %.3f ms | %s |\n",
                    program.keys.cpuPerChangeMs, ncursesKeys.cpuPerChangeMs,
                    ratio(program.keys.cpuPerChangeMs, ncursesKeys.cpuPerChangeMs).c_str());
        std::printf(
            "| peak resident memory (VmHWM) | %ld KiB | %ld KiB | %s |\n", program.keys.peakKb,
            ncursesKeys.peakKb,
            ratio(static_cast<double>(program.keys.peakKb), static_cast<double>(ncursesKeys.peakKb)).c_str());
        std::printf(
            "| start to first complete screen, median / 95th percentile of %zu | %.3f / %.3f ms | | |\n",
            program.startMs.size(), start.median, start.p95);
        auto idleRow = [](const char* what, const Idle& idle) {
            std::printf(
                "| idle %s, %.1f s: CPU | %.3f %% | | |\n| idle %s: wake-ups (voluntary context switches) "
                "| %.2f /s | | |\n",
                what, idle.seconds, idle.cpuPercent, what, idle.wakeUpsPerSecond);
        };
        idleRow("in the key loop of a page", program.page);
        idleRow("in the title's wait", program.title);
        idleRow("in the farewell's timed wait (before its end)", program.farewell);
        std::printf("| farewell shown to exit | %.0f ms, %ld wake-ups, %.3f ms CPU | | |\n",
                    program.farewellMs, program.farewellWakeUpsToExit, program.farewellCpuToExitMs);
        std::printf("| %d copies idle on their menus (%d checked on the menu): summed Pss | %.1f MiB | | |\n",
                    scale.copies, scale.onMenu, scale.pssMiB);
        std::printf("| the same, summed CPU over %.1f s | %.3f %% of one core (%.1f wake-ups/s) | | |\n",
                    scale.seconds, scale.cpuPercent, scale.wakeUpsPerSecond);
        for (const std::string& problem : program.problems) std::printf("\n- program: %s", problem.c_str());
        for (const std::string& problem : program.keys.problems)
            std::printf("\n- program keys: %s", problem.c_str());
        for (const std::string& problem : ncursesKeys.problems)
            std::printf("\n- ncurses keys: %s", problem.c_str());
        if (!scale.why.empty()) std::printf("\n- scale: %s", scale.why.c_str());
        std::printf("\n\n");

        std::printf("## Targets\n\n");
        std::printf("- bytes at most 0.9 x ncurses on the first screen, 1.0 x on the others: %s\n",
                    met(bytesTarget));
        std::printf("- within 1.15 x of the lower bound: %s\n", met(boundTarget));
        std::printf("- 0 bytes for an identical redraw: %s\n", met(redrawTarget));
        // The program: one write for each screen that changes, none for one that does not (its start also
        // writes the terminal queries, in a write of their own).
        bool programWrites = !programSteps.empty();
        for (std::size_t k = 1; k < programSteps.size(); ++k)
            programWrites = programWrites && programSteps[k].writes == (programSteps[k].bytes > 0 ? 1 : 0);
        std::printf(
            "- exactly one write per flush: %s (renderer child), %s (the program, screen by screen)\n",
            met(writesTarget), programSteps.empty() ? "not traced" : met(programWrites));
        std::printf(
            "- median latency at most 0.5 x ncurses's: %s\n",
            met(!program.keys.latenciesMs.empty() && oursLatency.median <= 0.5 * theirLatency.median));
        std::printf("- no wake-ups in key loops and waits with no limit: %s (page %.2f/s, title %.2f/s)\n",
                    met(program.page.wakeUpsPerSecond == 0 && program.title.wakeUpsPerSecond == 0),
                    program.page.wakeUpsPerSecond, program.title.wakeUpsPerSecond);
        // Below 0.05 a percentage reads 0.0 when printed with one decimal, which is what this
        // target asks for.
        std::printf("- CPU 0.0 %% idle: %s\n",
                    met(program.page.cpuPercent < 0.05 && program.title.cpuPercent < 0.05 &&
                        program.farewell.cpuPercent < 0.05));
        // The farewell draws nothing while it waits: it needs no tick before its deadline.
        std::printf(
            "- the timed wait wakes only for the ticks it needs or its deadline: %s (%.2f wake-ups/s over "
            "%.1f s of the farewell, %ld from its appearance to the exit)\n",
            met(program.farewell.measured && program.farewell.wakeUpsPerSecond == 0),
            program.farewell.wakeUpsPerSecond, program.farewell.seconds, program.farewellWakeUpsToExit);
        // 4 MiB is 4096 in the kB of /proc. A peak that was not read is -1 and must not pass as a
        // small one.
        std::printf("- VmHWM under 4 MiB: %s\n", met(program.keys.peakKb >= 0 && program.keys.peakKb < 4096));
        // Both targets also need every copy to be on its menu, since a copy that died uses no
        // memory and no CPU.
        std::printf("- %d idle copies under 1 GiB Pss: %s; under 1 %% of one core: %s\n", scale.copies,
                    met(scale.onMenu == scale.copies && scale.pssMiB < 1024),
                    met(scale.onMenu == scale.copies && scale.cpuPercent < 1.0));
    }
    if (options.renderOnly || !program.available) {
        std::printf("## Targets (rendering)\n\n");
        std::printf("- bytes at most 0.9 x ncurses on the first screen, 1.0 x on the others: %s\n",
                    met(bytesTarget));
        std::printf("- within 1.15 x of the lower bound: %s\n", met(boundTarget));
        std::printf("- 0 bytes for an identical redraw: %s\n", met(redrawTarget));
        std::printf("- exactly one write per flush: %s\n", met(writesTarget));
    }
    std::fflush(stdout);
    // The directory can be removed only when it is empty, so a new file written into it must be
    // added to this list. Names that were not created in this run simply fail to unlink.
    for (const char* name : {"/frames", "/ours.trace", "/ncurses.trace", "/program.trace"})
        ::unlink((dir + name).c_str());
    ::rmdir(dir.c_str());
    return 0;
}

}  // namespace
}  // namespace brumeda::bench

int main(int argc, char** argv) {
    using namespace brumeda::bench;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Checked before the options, since runBench() starts this same program in that form to draw
    // the frames as a child.
    if (arguments.size() == 2 && arguments[0] == "--draw-ours") return drawOurs(arguments[1]);
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--program" && hasValue) {
            options.program = arguments[++i];
        } else if (argument == "--ncurses" && hasValue) {
            options.ncurses = arguments[++i];
        } else if (argument == "--presses" && hasValue) {
            // At least two presses, so that both keys are used and the division by the number of
            // presses is defined.
            options.presses = std::max(2, std::stoi(arguments[++i]));
        } else if (argument == "--copies" && hasValue) {
            options.copies = std::max(1, std::stoi(arguments[++i]));
        } else if (argument == "--render-only") {
            options.renderOnly = true;
        } else {
            // An option that needs a value but stands last ends up here too, as hasValue is false
            // for it.
            std::fprintf(
                stderr,
                "usage: %s [--program PATH] [--ncurses PATH] [--presses N] [--copies N] [--render-only]\n",
                argv[0]);
            return 2;
        }
    }
    // A write to a closed pipe then returns an error instead of ending the bench at once, so the
    // children are still reaped and the temporary files removed.
    signal(SIGPIPE, SIG_IGN);
    char self[4096];
    // The path comes from the kernel and not from argv[0], which may be a bare name that execve()
    // would not find. readlink() adds no terminator, hence the byte kept free and the zero set
    // afterwards.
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

// Turns the 80 x 25 grid into terminal output: only the cells that look different from what the terminal
// shows, with the fewest colour changes and cursor moves. Pure: frames in, bytes out.
#pragma once

#include <cstdint>
#include <string>

#include "console/cell_attribute.hpp"
#include "console/grid.hpp"
#include "host/frame.hpp"
#include "terminal/byte_cost.hpp"

namespace brumeda::terminal {

using console::Cell;
using console::CellAttribute;
using console::CursorPosition;
using console::Grid;
using console::kScreenHeight;
using console::kScreenWidth;
using host::Frame;
using host::frameOf;

struct RenderOptions {
    // Exact palette RGB (COLORTERM truecolor/24bit); otherwise the 16 SGR colours.
    bool trueColour = false;
    // The terminal's output processing sends LF as CR LF (OPOST and ONLCR): LF alone starts the next row.
    bool lineFeedReturns = false;
    // The terminal repeats the character printed last for REP (CSI n b): a run of one glyph may go as the
    // glyph and a REP where that is fewer bytes.
    bool repeat = false;
};

// The terminal's pen, cursor and the background around the grid as this renderer's output left them; the
// frame the terminal shows is the caller's (what the display last showed), handed in with each render.
class Renderer {
public:
    explicit Renderer(RenderOptions options);

    // Appends to `out` the bytes that take the terminal from `shown` (what it shows; null when unknown) to
    // `back`. Nothing when nothing changed.
    void render(const Frame* shown, const Frame& back, std::string& out);
    // The terminal's content is unknown (start, resize, a notice drawn over it): the next render, from no
    // shown frame, redraws every cell, starting with SGR 0 and an absolute move.
    void invalidate();
    // The terminal turned out to repeat (RenderOptions::repeat): later renders may send REP.
    void repeatFromNowOn() { options_.repeat = true; }
    // Bytes for the end of the program: `last` drawn from `shown`; with cursorAtLogical the cursor moved to
    // the logical cursor (column 81 shows at 80). The session's undo of the drawing modes, which follows,
    // resets the colours and shows the cursor.
    void finish(const Frame* shown, const Frame& last, bool cursorAtLogical, std::string& out);

private:
    friend std::string renderDiff(const Frame* front, const Frame& back, RenderOptions options);
    class Painter;

    // Appends the bytes from `shown` to `back`; with `erase`, from a blank terminal in the clear's
    // background instead.
    void paint(const Frame* shown, const Frame& back, bool erase, std::string& out);

    RenderOptions options_;
    Pen pen_;
    CursorState cursor_;
    int outside_ = -1;  // the background an erase of the whole terminal last gave; -1 when unknown
};

// The pure core, for tests and the benchmark: bytes from one frame to another. A null `front` is a terminal
// whose content is unknown. The terminal's colours and cursor position count as unknown.
std::string renderDiff(const Frame* front, const Frame& back, RenderOptions options);

}  // namespace brumeda::terminal

// The fewest bytes that take a terminal from one frame to the next, counted from the cells that change
// with the renderer's own control sizes: the bar the renderer's tests and the benchmark hold it to.
#pragma once

#include <cstddef>

#include "terminal/byte_cost.hpp"
#include "terminal/renderer.hpp"

namespace brumeda::terminal::testing {

// What the terminal is known to be in between frames, as the bound sees it.
struct BoundState {
    Pen pen;
    CursorState cursor;
    int outside = -1;  // the background around the grid an erase of the whole terminal gave; -1 unknown
};

// The bytes from `front` (null: a terminal whose content is unknown) to `back`, and `state` moved on.
// Row by row, for the cells that look different: the cheapest move to each run of them (a control, or
// rewriting the cells in between for their glyph bytes alone), an SGR only where the colours shown must
// change (only the background for a blank), the glyphs, and a stretch of blanks in one background
// written or erased (ECH, or EL to the end of a row in the background around the grid), whichever is
// shorter. A clear may blank the
// terminal with one ED, and must when the area around the grid takes a new background.
std::size_t byteBound(const Frame* front, const Frame& back, BoundState& state, bool trueColour = false);

}  // namespace brumeda::terminal::testing

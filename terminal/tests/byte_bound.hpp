// Two byte counts for a change of frame, for the renderer's tests and the benchmark:
// - byteLowerBound: fewer bytes than no correct output can take, counted from the cells that change alone.
//   It uses none of the renderer's choices, so the renderer's bytes against it say how much room is left.
// - strategyCost: the bytes of the renderer's own strategy (its controls, its greedy walk of the rows),
//   recomputed apart from the renderer. It is no bound: a cleverer output can go below it. It shows the
//   renderer doing what it means to, no more.
#pragma once

#include <cstddef>

#include "terminal/byte_cost.hpp"
#include "terminal/renderer.hpp"

namespace brumeda::terminal::testing {

// What the lower bound carries from frame to frame: the background around the grid. (A known front frame
// means the pen and the cursor are set too, wherever the output before left them.)
struct LowerBoundState {
    int outside = -1;  // the background the last clear left around the grid; -1 unknown
};

// The fewest bytes any correct output can take from `front` (null: a terminal whose content, pen and
// cursor are unknown) to `back`, over outputs made of UTF-8 text, cursor controls, SGR, erases of a row
// or of whole rows (ECH, EL, ED) and REP (CSI n b, the last character printed repeated) with autowrap off
// (the vocabulary of the renderer; scrolling, insert/delete, character sets and the rectangle operations
// of some terminals, DECERA and DECFRA, could go lower and are not counted). `state` moves on. The
// terms are explained where they are counted.
std::size_t byteLowerBound(const Frame* front, const Frame& back, LowerBoundState& state);

// What the renderer's strategy is taken to know between frames.
struct StrategyState {
    Pen pen;
    CursorState cursor;
    int outside = -1;  // the background around the grid an erase of the whole terminal gave; -1 unknown
};

// The bytes of the renderer's strategy from `front` (null: unknown content) to `back`, and `state`
// moved on. Row by row, for the cells that look different: the cheapest move to each run of them (a
// control, or rewriting the cells in between for their glyph bytes alone), an SGR only where the colours
// shown must change (only the background for a blank), the glyphs, and a stretch of blanks in one
// background written or erased (ECH, or EL to the end of a row in the background around the grid),
// whichever is shorter. A clear may blank the terminal with one ED, and must when the area around the
// grid takes a new background.
std::size_t strategyCost(const Frame* front, const Frame& back, StrategyState& state,
                         bool trueColour = false);

}  // namespace brumeda::terminal::testing

// Whether a terminal shows the screen, and what it shows instead when it is too small: a notice of the
// size needed, the size it has and how to go on. Pure: the grid and the terminal's size in, bytes out.
#pragma once

#include <optional>
#include <string>

#include "console/grid.hpp"

namespace brumeda::terminal {

// The columns and rows a terminal needs to show everything of a screen that can be seen.
struct GridExtent {
    int columns = 0;
    int rows = 0;
    friend bool operator==(GridExtent, GridExtent) = default;
};

// Up to the last column and the last row that hold anything but a blank on black, and the cursor when
// it shows. Every screen of the issue leaves row 25 and column 80 blank: an 80 x 24 terminal shows it all.
GridExtent shownExtent(const console::Grid& cells, std::optional<console::CursorPosition> visibleCursor);

// Whether a terminal of this size shows `extent`. A size of 0 is a terminal that does not say: it is taken
// as large enough.
bool fitsOnTerminal(GridExtent extent, int columns, int rows);

// The bytes that clear the terminal and write the notice. `resizeSignalled`: the program hears of a
// resize by itself; otherwise the reader is asked for a key after enlarging the window.
std::string sizeNotice(int columns, int rows, GridExtent needed, bool resizeSignalled);

}  // namespace brumeda::terminal

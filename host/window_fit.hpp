// Whether a window shows the screen, and the words of the notice shown instead when it is too small:
// the size needed, the size it has and how to go on. Each back end draws the notice in its own way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/grid.hpp"

namespace brumeda::host {

// The columns and rows a window needs to show everything of a screen that can be seen.
struct GridExtent {
    int columns = 0;
    int rows = 0;
    friend bool operator==(GridExtent, GridExtent) = default;
};

// Up to the last column and the last row that hold anything but a blank on black, and the cursor when
// it shows. Every screen of the issue leaves row 25 and column 80 blank: an 80 x 24 window shows it all.
GridExtent shownExtent(const console::Grid& cells, std::optional<console::CursorPosition> visibleCursor);

// Whether a window of this size shows `extent`. A size of 0 is a window that does not say: it is taken
// as large enough.
bool fitsWindow(GridExtent extent, int columns, int rows);

// What the reader calls the window the program runs in, in the notice's words.
enum class WindowWord {
    Terminal,  // "esta terminal"
    Window,    // "esta ventana": a console window of its own (Windows)
};

// The notice's lines for a window of `columns` x `rows`: the size needed and the size there is, on one
// line where the window is that wide, else on two; then how to go on. `resizeReported`: the program hears
// of a resize by itself; otherwise the reader is asked for a key after enlarging the window.
std::vector<std::string> sizeNoticeLines(int columns, int rows, GridExtent needed, bool resizeReported,
                                         WindowWord word);

}  // namespace brumeda::host

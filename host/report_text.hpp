// An error report as a console shows it: plain characters written over the last screen from the cursor
// on, grey on black, CR to column 1, LF one row down with the whole screen scrolling up at the bottom,
// and a character past column 80 wrapping to the next row. Pure: a grid in, a grid out.
#pragma once

#include <string_view>

#include "console/grid.hpp"

namespace brumeda::host {

class ReportText {
public:
    ReportText(const console::Grid& screen, console::CursorPosition cursor);
    void write(std::string_view cp437);
    const console::Grid& grid() const { return grid_; }
    // Column 81 after a character in column 80: the next character wraps.
    console::CursorPosition cursor() const { return cursor_; }

private:
    void lineFeed();

    console::Grid grid_;
    console::CursorPosition cursor_;
};

}  // namespace brumeda::host

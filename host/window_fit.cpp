/*
 * Measures how much of the screen grid has to be visible, compares that with a window's size, and
 * composes the Spanish notice for a window that is too small. The extent from shownExtent is what
 * fitsWindow tests and sizeNoticeLines prints. The functions keep no state between calls.
 */
#include "host/window_fit.hpp"

#include <algorithm>

#include "host/cell_look.hpp"

namespace brumeda::host {

using namespace console;

GridExtent shownExtent(const Grid& cells, std::optional<CursorPosition> visibleCursor) {
    GridExtent extent;
    for (int row = 1; row <= kScreenHeight; ++row) {
        for (int column = 1; column <= kScreenWidth; ++column) {
            const Cell& cell = cells[static_cast<std::size_t>((row - 1) * kScreenWidth + (column - 1))];
            if (looksAlike(cell, Cell{' ', 0x00})) continue;  // blank on black
            // Rows are visited in ascending order, so plain assignment keeps the last one; columns
            // restart at 1 on each row and need the maximum.
            extent.rows = row;
            extent.columns = std::max(extent.columns, column);
        }
    }
    if (visibleCursor) {
        // Clamping keeps a cursor beyond the edge, such as column 81, from demanding more than the
        // full screen.
        extent.rows = std::max(extent.rows, std::clamp(visibleCursor->row, 1, kScreenHeight));
        extent.columns = std::max(extent.columns, std::clamp(visibleCursor->column, 1, kScreenWidth));
    }
    return extent;
}

bool fitsWindow(GridExtent extent, int columns, int rows) {
    return (columns <= 0 || columns >= extent.columns) && (rows <= 0 || rows >= extent.rows);
}

std::vector<std::string> sizeNoticeLines(int columns, int rows, GridExtent needed, bool resizeReported,
                                         WindowWord word) {
    std::string first =
        "brumeda necesita " + std::to_string(needed.columns) + "x" + std::to_string(needed.rows) + ";";
    std::string second = std::string(word == WindowWord::Window ? "esta ventana" : "esta terminal") +
                         " tiene " + std::to_string(columns) + "x" + std::to_string(rows) + ".";
    std::string howToGoOn = resizeReported ? "Agrande la ventana para seguir leyendo."
                                           : "Agrande la ventana y pulse una tecla para seguir leyendo.";
    // The size in bytes equals the width in columns only because both parts are plain ASCII.
    if (static_cast<int>(first.size() + 1 + second.size()) <= columns)
        return {first + " " + second, std::move(howToGoOn)};
    return {std::move(first), std::move(second), std::move(howToGoOn)};
}

}  // namespace brumeda::host

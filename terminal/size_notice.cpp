#include "terminal/size_notice.hpp"

#include <algorithm>

#include "console/cell_look.hpp"

namespace brumeda::terminal {

using namespace console;

GridExtent shownExtent(const Grid& cells, std::optional<CursorPosition> visibleCursor) {
    GridExtent extent;
    for (int row = 1; row <= kScreenHeight; ++row) {
        for (int column = 1; column <= kScreenWidth; ++column) {
            const Cell& cell = cells[static_cast<std::size_t>((row - 1) * kScreenWidth + (column - 1))];
            if (looksAlike(cell, Cell{' ', 0x00})) continue;  // blank on black
            extent.rows = row;
            extent.columns = std::max(extent.columns, column);
        }
    }
    if (visibleCursor) {
        extent.rows = std::max(extent.rows, std::clamp(visibleCursor->row, 1, kScreenHeight));
        extent.columns = std::max(extent.columns, std::clamp(visibleCursor->column, 1, kScreenWidth));
    }
    return extent;
}

bool fitsOnTerminal(GridExtent extent, int columns, int rows) {
    return (columns <= 0 || columns >= extent.columns) && (rows <= 0 || rows >= extent.rows);
}

std::string sizeNotice(int columns, int rows, GridExtent needed, bool resizeSignalled) {
    const std::string first =
        "brumeda necesita " + std::to_string(needed.columns) + "x" + std::to_string(needed.rows) + ";";
    const std::string second =
        "esta terminal tiene " + std::to_string(columns) + "x" + std::to_string(rows) + ".";
    const std::string howToGoOn = resizeSignalled
                                      ? "Agrande la ventana para seguir leyendo."
                                      : "Agrande la ventana y pulse una tecla para seguir leyendo.";
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    if (static_cast<int>(first.size() + 1 + second.size()) <= columns)
        out += first + " " + second + "\x1b[2;1H";
    else
        out += first + "\x1b[2;1H" + second + "\x1b[3;1H";
    out += howToGoOn;
    return out;
}

}  // namespace brumeda::terminal

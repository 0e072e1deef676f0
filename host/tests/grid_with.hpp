// A blank grid (grey on black) with the given cells written, for the tests of what is shown.
#pragma once

#include <initializer_list>
#include <tuple>

#include "console/grid.hpp"

namespace brumeda::host::testing {

// Each cell as its 1-based row and column, then the cell.
inline console::Grid gridWith(std::initializer_list<std::tuple<int, int, console::Cell>> cells) {
    console::Grid grid{};
    for (const auto& [row, column, cell] : cells)
        grid[static_cast<std::size_t>((row - 1) * console::kScreenWidth + (column - 1))] = cell;
    return grid;
}

}  // namespace brumeda::host::testing

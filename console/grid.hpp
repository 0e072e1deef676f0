// The cells of the 80 x 25 text screen and a position on it: what the screen, its back ends and their
// tests all speak.
#pragma once

#include <array>
#include <cstdint>

#include "console/cell_attribute.hpp"

namespace brumeda::console {

struct Cell {
    std::uint8_t character = ' ';
    CellAttribute attribute = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kScreenWidth = 80;
inline constexpr int kScreenHeight = 25;
inline constexpr int kScrollBottom = 24;  // rows 1-24 scroll; row 25 lies outside

using Grid = std::array<Cell, kScreenWidth * kScreenHeight>;

// A 1-based row and column.
struct CursorPosition {
    int row = 1;
    int column = 1;
};

}  // namespace brumeda::console

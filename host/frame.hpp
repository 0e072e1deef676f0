// The text screen as a back end hands it to its display: a snapshot of the grid, the cursor and the last
// clear; the columns of each row that changed between two grids; and the screen's revision a display last
// showed, so a wake with nothing new draws nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/cell_attribute.hpp"
#include "console/grid.hpp"

namespace brumeda::console {
class TextScreen;
}

namespace brumeda::host {

using console::Cell;
using console::CellAttribute;
using console::Grid;
using console::kScreenHeight;
using console::kScreenWidth;
using console::TextScreen;

// What a display shows or should show: the cells, the logical cursor, whether the screen was cleared
// since.
struct Frame {
    Grid cells{};
    int cursorRow = 1;
    int cursorColumn = 1;
    std::uint32_t clearCount = 0;
    CellAttribute clearAttribute = 0x07;
    // False until the program draws: until then the display is left as it was.
    bool touched = false;
    // The display's own cursor shows (until the program's first operation).
    bool cursorShown = true;
};

Frame frameOf(const TextScreen& screen);

// The changed columns of one row, 0-based and inclusive; none when `first > last`.
struct RowSpan {
    int first = kScreenWidth;
    int last = -1;
    bool empty() const { return first > last; }
    friend bool operator==(RowSpan, RowSpan) = default;
};

// The changed columns of every row, row 1 first.
struct ChangedRows {
    std::array<RowSpan, kScreenHeight> rows{};
    bool any() const;
    // Bit `row - 1` set for every row with a change.
    std::uint32_t mask() const;
};

// The cells of `after` that differ from `before`, row by row.
ChangedRows changedRows(const Grid& before, const Grid& after);
// Every cell of every row: a display that shows nothing of the grid yet.
ChangedRows allRowsChanged();

// The screen's revision a display last showed: a wake where it is still the screen's has nothing to draw
// (unless the display itself changed).
class ShownRevision {
public:
    bool current(const TextScreen& screen) const;
    void shown(const TextScreen& screen);
    // The display no longer shows what it showed (a resize, a notice over it): the next wake draws.
    void forget() { shown_.reset(); }

private:
    std::optional<std::uint64_t> shown_;
};

}  // namespace brumeda::host

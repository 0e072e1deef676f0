/*
 * Reduces a screen to a snapshot and two grids to one column span per row, which any and mask then
 * read. ShownRevision separately keeps the last drawn revision, so shown must follow each draw for
 * current to hold.
 */
#include "host/frame.hpp"

#include "console/text_screen.hpp"

namespace brumeda::host {

// Positional: values must follow Frame's field order, and swapping row and column would still
// compile.
Frame frameOf(const TextScreen& screen) {
    return Frame{screen.grid(),           screen.cursorRow(), screen.cursorColumn(), screen.clearCount(),
                 screen.clearAttribute(), screen.touched(),   screen.cursorShown()};
}

bool ChangedRows::any() const { return mask() != 0; }

std::uint32_t ChangedRows::mask() const {
    std::uint32_t bits = 0;
    for (int row = 0; row < kScreenHeight; ++row)
        if (!rows[static_cast<std::size_t>(row)].empty()) bits |= std::uint32_t{1} << row;
    return bits;
}

ChangedRows changedRows(const Grid& before, const Grid& after) {
    ChangedRows changed;
    for (int row = 0; row < kScreenHeight; ++row) {
        const Cell* was = before.data() + row * kScreenWidth;
        const Cell* now = after.data() + row * kScreenWidth;
        RowSpan& span = changed.rows[static_cast<std::size_t>(row)];
        for (int column = 0; column < kScreenWidth; ++column) {
            if (was[column] == now[column]) continue;
            // Changes at columns 19 and 29 give {19, 29}, unchanged cells between included.
            if (span.empty()) span.first = column;
            span.last = column;
        }
    }
    return changed;
}

ChangedRows allRowsChanged() {
    ChangedRows changed;
    changed.rows.fill(RowSpan{0, kScreenWidth - 1});
    return changed;
}

// With nothing recorded, even an untouched screen counts as not current.
bool ShownRevision::current(const TextScreen& screen) const { return shown_ && *shown_ == screen.revision(); }

void ShownRevision::shown(const TextScreen& screen) { shown_ = screen.revision(); }

}  // namespace brumeda::host

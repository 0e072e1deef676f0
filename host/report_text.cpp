/*
 * Keeps its own copy of the grid and a cursor that carry over between write calls, so a report can
 * be written in pieces.
 */
#include "host/report_text.hpp"

#include <algorithm>

namespace brumeda::host {

using console::Cell;
using console::kScreenHeight;
using console::kScreenWidth;

namespace {
constexpr console::CellAttribute kPlainText = 0x07;
}

ReportText::ReportText(const console::Grid& screen, console::CursorPosition cursor)
    : grid_(screen), cursor_(cursor) {
    // Column 81 is kept, since it means a wrap is pending.
    cursor_.row = std::clamp(cursor_.row, 1, kScreenHeight);
    cursor_.column = std::clamp(cursor_.column, 1, kScreenWidth + 1);
}

void ReportText::lineFeed() {
    if (cursor_.row < kScreenHeight) {
        ++cursor_.row;
        return;
    }
    // Copying forwards suits this overlap: each row is read before being overwritten. The cursor
    // stays on the bottom row.
    std::copy(grid_.begin() + kScreenWidth, grid_.end(), grid_.begin());
    std::fill(grid_.end() - kScreenWidth, grid_.end(), Cell{' ', kPlainText});
}

void ReportText::write(std::string_view cp437) {
    for (char c : cp437) {
        const auto code = static_cast<std::uint8_t>(c);
        if (code == '\r') {
            cursor_.column = 1;
            continue;
        }
        if (code == '\n') {
            lineFeed();
            continue;
        }
        // Wrapping waits for a printable character, so a full row followed by CR LF moves down one
        // row, not two.
        if (cursor_.column > kScreenWidth) {
            cursor_.column = 1;
            lineFeed();
        }
        grid_[(cursor_.row - 1) * kScreenWidth + (cursor_.column - 1)] = Cell{code, kPlainText};
        ++cursor_.column;
    }
}

}  // namespace brumeda::host

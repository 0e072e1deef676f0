#include "terminal/tests/byte_bound.hpp"

#include <algorithm>

#include "console/cell_look.hpp"
#include "console/cp437.hpp"

namespace brumeda::terminal::testing {

using namespace console;

namespace {

std::size_t glyphBytes(const Cell& cell) { return utf8Glyph(cell.character).size; }

// The cheapest way onto cell `index` of `row`: a move, or rewriting the cells before it on the same row
// (from the cursor, or from column 1 after a CR or CR LF), counting their glyphs only.
std::size_t arrival(const CursorState& cursor, int row, int index, const Cell* now) {
    if (cursor.isAt(row, index + 1)) return 0;
    std::size_t best = cheapestMove(cursor, row, index + 1).cost();
    auto rewrite = [&](std::size_t lead, int start) {
        std::size_t bytes = lead;
        for (int k = start; k < index && bytes < best; ++k) bytes += glyphBytes(now[k]);
        best = std::min(best, bytes);
    };
    if (cursor.rowKnown && cursor.row == row) {
        if (cursor.columnKnown && cursor.column < index + 1) rewrite(0, cursor.column - 1);
        rewrite(1, 0);
    } else if (cursor.rowKnown && cursor.row + 1 == row) {
        rewrite(2, 0);
    }
    return best;
}

std::size_t diffBound(const Grid* shown, const Grid& back, BoundState& state, bool trueColour) {
    std::size_t bytes = 0;
    for (int row = 1; row <= kScreenHeight; ++row) {
        const Cell* now = back.data() + (row - 1) * kScreenWidth;
        const Cell* before = shown ? shown->data() + (row - 1) * kScreenWidth : nullptr;
        bool changed[kScreenWidth];
        for (int i = 0; i < kScreenWidth; ++i) changed[i] = !before || !looksAlike(before[i], now[i]);
        for (int i = 0; i < kScreenWidth;) {
            if (!changed[i]) {
                ++i;
                continue;
            }
            bytes += arrival(state.cursor, row, i, now);
            bytes += penChange(state.pen, now[i], trueColour).size();
            if (!showsOnlyBackground(now[i].character)) {
                bytes += glyphBytes(now[i]);
                state.cursor = i + 1 == kScreenWidth ? CursorState{true, false, row, kScreenWidth}
                                                     : CursorState::at(row, i + 2);
                ++i;
                continue;
            }
            // A stretch of blanks in one background, up to the last that changed: written as spaces, or
            // erased (ECH; EL when the rest of the row is blank in the background around the grid).
            const int background = attributeBackground(now[i].attribute);
            int last = i;
            int end = i;
            while (end + 1 < kScreenWidth && showsOnlyBackground(now[end + 1].character) &&
                   attributeBackground(now[end + 1].attribute) == background) {
                ++end;
                if (changed[end]) last = end;
            }
            const int count = last - i + 1;
            std::size_t erase = eraseCharacters(count).size();
            if (end + 1 == kScreenWidth && background == state.outside)
                erase = std::min(erase, kEraseLine.size());
            if (erase < static_cast<std::size_t>(count)) {
                bytes += erase;
                state.cursor = CursorState::at(row, i + 1);
            } else {
                bytes += static_cast<std::size_t>(count);
                state.cursor = last + 1 == kScreenWidth ? CursorState{true, false, row, kScreenWidth}
                                                        : CursorState::at(row, last + 2);
            }
            i = last + 1;
        }
    }
    return bytes;
}

}  // namespace

std::size_t byteBound(const Frame* front, const Frame& back, BoundState& state, bool trueColour) {
    if (!back.touched) return 0;
    const bool cleared = front ? back.clearCount != front->clearCount : back.clearCount != 0;
    const int clearBackground = attributeBackground(back.clearAttribute);
    // With one ED: the pen's background, the ED, then what differs from the blank terminal.
    auto byErase = [&](BoundState& s) {
        Grid blank;
        blank.fill(Cell{' ', back.clearAttribute});
        std::size_t bytes = penChange(s.pen, blank[0], trueColour).size() + kEraseDisplay.size();
        s.cursor = CursorState{};
        s.outside = clearBackground;
        return bytes + diffBound(&blank, back.cells, s, trueColour);
    };
    const bool mustErase = cleared && state.outside != clearBackground;
    const bool mayErase = back.clearCount != 0 && (cleared || state.outside == clearBackground);
    if (mustErase) return byErase(state);
    BoundState byDiff = state;
    const std::size_t diff = diffBound(front ? &front->cells : nullptr, back.cells, byDiff, trueColour);
    if (mayErase) {
        BoundState erased = state;
        const std::size_t bytes = byErase(erased);
        if (bytes < diff) {
            state = erased;
            return bytes;
        }
    }
    state = byDiff;
    return diff;
}

}  // namespace brumeda::terminal::testing

// What the main menu and every article page share, cell for cell: the magazine's header box (rows 1-3)
// and the bottom line (row 23), the page frame's own separator and blank row, the frame's side pieces, and
// the statements that draw whole rows.
#pragma once

#include <initializer_list>
#include <string_view>

#include "magazine/characters.hpp"
#include "magazine/screen_script.hpp"

namespace brumeda::magazine::frame {

inline constexpr auto kTopRow =
    boxRow<79>(glyph::kTopLeft, glyph::kHorizontal, glyph::kTopRight, 41, glyph::kTeeDown);
inline constexpr std::string_view kHeaderRow =
    cp437<"║  B R U M E D A   T O L V E N A R I A  ║  -=[Número 2 / Septiembre 1996]=-   ║">;
inline constexpr auto kHeaderBottomRow =
    boxRow<79>(glyph::kTeeRight, glyph::kHorizontal, glyph::kTeeLeft, 41, glyph::kTeeUp);
inline constexpr auto kSeparatorRow = boxRow<79>(glyph::kTeeRight, glyph::kHorizontal, glyph::kTeeLeft);
inline constexpr auto kBottomRow = boxRow<79>(glyph::kBottomLeft, glyph::kHorizontal, glyph::kBottomRight);
// "║", 77 blanks, "║".
inline constexpr auto kEmptyRow = boxRow<79>(glyph::kVertical, ' ', glyph::kVertical);
static_assert(kHeaderRow.size() == 79);
// The frame's left side, with the blank that follows it, and its right side.
inline constexpr std::string_view kVerticalAndBlank = cp437<"║ ">;
inline constexpr std::string_view kVertical = cp437<"║">;

// Whole rows from `firstRow` down, each located at column 1 and printed.
template <typename Builder>
constexpr void drawRows(Builder& b, int firstRow, std::initializer_list<std::string_view> rows) {
    int row = firstRow;
    for (std::string_view text : rows) {
        b.locate(row++, 1);
        b.print(text);
    }
}

// The magazine's header box, rows 1-3; the check after it is ScriptPoint::AfterHeader.
template <typename Builder>
constexpr void drawHeader(Builder& b) {
    drawRows(b, 1, {kTopRow.view(), kHeaderRow, kHeaderBottomRow.view()});
    b.mark(ScriptPoint::AfterHeader);
}

}  // namespace brumeda::magazine::frame

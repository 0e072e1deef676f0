// The rows that the main menu and every article page share, cell for cell: the magazine's header box
// (rows 1-3) and the bottom line (row 23); and the page frame's own separator and blank row.
#pragma once

#include "magazine/characters.hpp"
#include "magazine/screen_script.hpp"

namespace brumeda::magazine::frame {

inline constexpr auto kTopRow = boxRow<79>(glyph::kTopLeft, glyph::kHorizontal, glyph::kTopRight, 41, glyph::kTeeDown);
inline constexpr std::string_view kHeaderRow =
    cp437<"║  B R U M E D A   T O L V E N A R I A  ║  -=[Número 2 / Septiembre 1996]=-   ║">;
inline constexpr auto kHeaderBottomRow =
    boxRow<79>(glyph::kTeeRight, glyph::kHorizontal, glyph::kTeeLeft, 41, glyph::kTeeUp);
inline constexpr auto kSeparatorRow = boxRow<79>(glyph::kTeeRight, glyph::kHorizontal, glyph::kTeeLeft);
inline constexpr auto kBottomRow = boxRow<79>(glyph::kBottomLeft, glyph::kHorizontal, glyph::kBottomRight);
// "║", 77 blanks, "║".
inline constexpr auto kEmptyRow = boxRow<79>(glyph::kVertical, ' ', glyph::kVertical);
static_assert(kHeaderRow.size() == 79);

}  // namespace brumeda::magazine::frame

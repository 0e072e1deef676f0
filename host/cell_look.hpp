// How a cell looks on a screen: the one rule by which every back end, its tests and the benchmark decide
// whether two cells, or a cell and what a display shows, can be told apart. The glyph and the background
// always show; the foreground and blink show only on a glyph that is not a space.
#pragma once

#include <cstdint>

#include "console/cell_attribute.hpp"
#include "console/cp437.hpp"
#include "console/grid.hpp"

namespace brumeda::host {

using console::Cell;
using console::kCp437ToUnicode;
using console::kPaletteRgb;

// A glyph that is a space (codes 0 and 0x20) shows nothing but its background.
inline bool showsOnlyBackground(std::uint8_t code) { return kCp437ToUnicode[code] == u' '; }

struct CellLook {
    char32_t glyph = U' ';
    std::uint32_t background = 0;  // RGB
    std::uint32_t foreground = 0;  // RGB; 0 on a space, whose foreground cannot be seen
    bool blink = false;            // false on a space
    friend bool operator==(const CellLook&, const CellLook&) = default;
};

// What a display's cell with this glyph, these colours and blink looks like.
inline CellLook seenLook(char32_t glyph, std::uint32_t foreground, std::uint32_t background, bool blink) {
    if (glyph == U' ') return CellLook{glyph, background, 0, false};
    return CellLook{glyph, background, foreground, blink};
}

// What a cell looks like in the standard palette.
inline CellLook lookOf(const Cell& cell) {
    return seenLook(
        kCp437ToUnicode[cell.character], kPaletteRgb[console::attributeForeground(cell.attribute)],
        kPaletteRgb[console::attributeBackground(cell.attribute)], console::attributeBlinks(cell.attribute));
}

inline bool looksAlike(const Cell& a, const Cell& b) { return a == b || lookOf(a) == lookOf(b); }

}  // namespace brumeda::host

// The colour attribute of one cell: foreground in bits 0-3, background in bits 4-6, blink in bit 7.
#pragma once

#include <cstdint>

namespace brumeda::console {

using CellAttribute = std::uint8_t;

// Foreground 16-31 are colours 0-15 blinking; only bits 0-2 of the background count.
constexpr CellAttribute makeAttribute(int foreground, int background) {
    return static_cast<CellAttribute>((foreground & 15) | ((background & 7) << 4) |
                                      ((foreground & 16) ? 0x80 : 0));
}

constexpr int attributeForeground(CellAttribute attribute) { return attribute & 0x0F; }
constexpr int attributeBackground(CellAttribute attribute) { return (attribute >> 4) & 0x07; }
constexpr bool attributeBlinks(CellAttribute attribute) { return (attribute & 0x80) != 0; }

// PC colour order (blue in bit 0, red in bit 2) to the ANSI order terminals use (red in bit 0, blue in
// bit 2), and back: swapping the two bits is its own inverse.
constexpr int ansiColourIndex(int pcColour) {
    return (pcColour & 0b1010) | ((pcColour & 1) << 2) | ((pcColour >> 2) & 1);
}

// The standard palette, by colour number.
inline constexpr std::uint32_t kPaletteRgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace brumeda::console

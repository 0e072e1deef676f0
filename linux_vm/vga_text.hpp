// The 80 x 25 cells a VGA in text mode shows, read from a copy of its text memory (0xB8000 on): a
// character byte (code page 437) and an attribute byte per cell, from the CRTC's start address on, and
// the hardware cursor. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/grid.hpp"

namespace brumeda::linux_vm {

inline constexpr std::uint32_t kTextMemoryAddress = 0xB8000;
inline constexpr std::uint32_t kTextMemorySize = 0x8000;

struct VgaText {
    console::Grid cells{};
    console::CursorPosition cursor{};
    bool cursorShown = true;
};

// `memory` is the text memory; `startWord` and `cursorWord` are the CRTC's start address (registers
// 0x0C, 0x0D) and cursor location (0x0E, 0x0F), in cells from the memory's start; `cursorStart` and
// `cursorEnd` are registers 0x0A and 0x0B, the cursor's first and last scan lines: bit 5 of the first, or
// a first line below the last, hides it (vgacon hides it the second way). A cursor outside the visible
// page reads as hidden too.
VgaText readVgaText(std::string_view memory, std::uint32_t startWord, std::uint32_t cursorWord,
                    std::uint8_t cursorStart, std::uint8_t cursorEnd);

// The cells as text, one UTF-8 row per line, then the attributes in hex: for a failure's message.
std::string describeVgaText(const VgaText& text);

}  // namespace brumeda::linux_vm

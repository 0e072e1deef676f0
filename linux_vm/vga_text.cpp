/*
 * Turns raw text memory and CRTC values into a screen snapshot, then formats such a snapshot for
 * reading. Cells and cursor are both taken relative to the same start word, so they describe one
 * visible page. The formatter needs only the finished snapshot.
 */
#include "linux_vm/vga_text.hpp"

#include <cstdio>

#include "console/cp437.hpp"

namespace brumeda::linux_vm {

using console::kScreenHeight;
using console::kScreenWidth;

VgaText readVgaText(std::string_view memory, std::uint32_t startWord, std::uint32_t cursorWord,
                    std::uint8_t cursorStart, std::uint8_t cursorEnd) {
    VgaText text;
    const std::size_t words = memory.size() / 2;
    for (int cell = 0; cell < kScreenWidth * kScreenHeight; ++cell) {
        // The memory wraps at its end, as the VGA's address counter does.
        const std::size_t word = words == 0 ? 0 : (startWord + static_cast<std::size_t>(cell)) % words;
        // True only when the memory holds fewer than two bytes; the cells then keep their
        // defaults.
        if (2 * word + 1 >= memory.size()) break;
        text.cells[static_cast<std::size_t>(cell)] = console::Cell{
            static_cast<std::uint8_t>(memory[2 * word]), static_cast<std::uint8_t>(memory[2 * word + 1])};
    }
    // Signed 64-bit subtraction makes a cursor before the start word negative instead of a huge
    // unsigned value.
    const std::int64_t offset = static_cast<std::int64_t>(cursorWord) - static_cast<std::int64_t>(startWord);
    text.cursorShown = (cursorStart & 0x20) == 0 && (cursorStart & 0x1F) <= (cursorEnd & 0x1F) &&
                       offset >= 0 && offset < kScreenWidth * kScreenHeight;
    // The position is kept even when the registers hide the cursor. With 80 columns, offset 85
    // gives row 2, column 6.
    if (offset >= 0 && offset < kScreenWidth * kScreenHeight)
        text.cursor = console::CursorPosition{static_cast<int>(offset / kScreenWidth) + 1,
                                              static_cast<int>(offset % kScreenWidth) + 1};
    return text;
}

std::string describeVgaText(const VgaText& text) {
    std::string out;
    for (int row = 0; row < kScreenHeight; ++row) {
        for (int column = 0; column < kScreenWidth; ++column)
            console::appendUtf8(out,
                                text.cells[static_cast<std::size_t>(row * kScreenWidth + column)].character);
        // The bar makes trailing blanks in a row visible.
        out += "|\n";
    }
    for (int row = 0; row < kScreenHeight; ++row) {
        for (int column = 0; column < kScreenWidth; ++column) {
            // Two hex digits and the terminating null.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X",
                          text.cells[static_cast<std::size_t>(row * kScreenWidth + column)].attribute);
            out += hex;
        }
        out += '\n';
    }
    char cursor[64];
    std::snprintf(cursor, sizeof cursor, "cursor %d,%d %s\n", text.cursor.row, text.cursor.column,
                  text.cursorShown ? "shown" : "hidden");
    return out + cursor;
}

}  // namespace brumeda::linux_vm

// Compares what a pseudo-terminal's screen shows with a console grid, cell for cell, by how the cells
// look: the glyph, the background, and for non-blank cells the foreground and blink.
#pragma once

#include <chrono>
#include <string>

#include "console/cp437.hpp"
#include "console/text_screen.hpp"
#include "host/cell_look.hpp"
#include "terminal/tests/pty_harness.hpp"

namespace brumeda::terminal::testing {

using namespace console;
using namespace host;

// The first few differences, empty when the terminal shows the grid exactly.
inline std::string screenDifferences(const PtyTerminal& terminal, const Grid& grid) {
    std::string found;
    int count = 0;
    for (int row = 1; row <= kScreenHeight; ++row) {
        for (int column = 1; column <= kScreenWidth; ++column) {
            const Cell& want = grid[(row - 1) * kScreenWidth + (column - 1)];
            const TerminalCell shown = terminal.cell(row, column);
            const CellLook wanted = lookOf(want);
            const Utf8Glyph& glyph = utf8Glyph(want.character);
            const bool sameGlyph = shown.text == std::string_view(glyph.bytes.data(), glyph.size);
            const bool same = seenLook(sameGlyph ? wanted.glyph : U'\uFFFD', shown.foreground,
                                       shown.background, shown.blink) == wanted;
            if (!same && ++count <= 5) {
                found += '(';
                found += std::to_string(row);
                found += ',';
                found += std::to_string(column);
                found += ") shows '";
                found += shown.text;
                found += "' ";
            }
        }
    }
    return count == 0 ? std::string() : found + "... " + std::to_string(count) + " cells differ";
}

// Takes the program's output until the terminal shows the grid, or the time is up.
inline bool showsWithin(PtyTerminal& terminal, const Grid& grid, std::chrono::milliseconds timeout) {
    return terminal.pumpUntil([&] { return screenDifferences(terminal, grid).empty(); }, timeout);
}

// How long an end-to-end test waits for a screen that should come.
inline constexpr std::chrono::seconds kPatience{10};

inline bool shows(PtyTerminal& terminal, const Grid& grid) { return showsWithin(terminal, grid, kPatience); }

}  // namespace brumeda::terminal::testing

// Drives the magazine on the scripted platform to a chosen screen and renders its grid as readable text:
// a character layer (UTF-8) and an attribute layer (one letter per cell).
#pragma once

#include <string>
#include <vector>

#include "console/text_screen.hpp"
#include "magazine/tests/magazine_fixture.hpp"
#include "scripted/scripted_platform.hpp"

namespace brumeda::magazine::testing {

// One letter per attribute the magazine uses; anything else shows as '?'.
inline char attributeLetter(console::CellAttribute attribute) {
    switch (attribute) {
        case 0x07:
            return '.';  // default light grey on black
        case 0x04:
            return 'r';  // red on black
        case 0x44:
            return 'R';  // red on red
        case 0x0E:
            return 'y';  // yellow on black
        default:
            return '?';
    }
}

inline std::string describeScreen(const console::TextScreen& screen) {
    std::string text =
        "# attributes: . grey on black, r red on black, R red on red, y yellow on black\n"
        "# cursor " +
        std::to_string(screen.cursorRow()) + "," + std::to_string(screen.cursorColumn()) + "\n";
    for (int row = 1; row <= console::kScreenHeight; ++row) {
        std::string line;
        for (int column = 1; column <= console::kScreenWidth; ++column)
            console::appendUtf8(line, screen.cell(row, column).character);
        text += line + "|\n";
    }
    text += "--\n";
    for (int row = 1; row <= console::kScreenHeight; ++row) {
        for (int column = 1; column <= console::kScreenWidth; ++column)
            text += attributeLetter(screen.cell(row, column).attribute);
        text += "|\n";
    }
    return text;
}

// Runs the magazine with these key taps, one each time it waits for the reader, and stops at the next
// wait after the last: the screen as the reader sees it then.
inline std::string captureAfter(MagazineUnderTest& magazine,
                                const std::vector<std::vector<std::uint8_t>>& taps) {
    for (const auto& bytes : taps) magazine.platform.whenIdle(scripted::Arrival{bytes});
    magazine.run();
    return describeScreen(magazine.console->screen());
}

// The grid the scripted platform holds after these taps: what a real terminal must show then.
inline console::Grid gridAfter(const std::vector<std::vector<std::uint8_t>>& taps) {
    MagazineUnderTest magazine;
    captureAfter(magazine, taps);
    return magazine.console->screen().grid();
}

}  // namespace brumeda::magazine::testing

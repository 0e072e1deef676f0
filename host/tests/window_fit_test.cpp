// What a window must show of the screen, whether it does, and the words of the notice shown instead.
#include "host/window_fit.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>

#include "host/tests/grid_with.hpp"

namespace brumeda::host {
namespace {

using console::Cell;
using console::CursorPosition;
using console::Grid;
using testing::gridWith;

// Grid cells are given row first but GridExtent lists columns first, so a letter at row 5, column
// 10 is expected as {10, 5}. A blank on red counts as something to show, while glyph 0 on black
// does not, even with the foreground of attribute 0x0E.
TEST(HostWindowFit, WhatMustShowIsEverythingButBlankOnBlack) {
    struct Case {
        const char* name;
        Grid grid;
        std::optional<CursorPosition> cursor;
        GridExtent extent;
    };
    // The last two cases join the cursor to the cells. The letter alone gives {3, 3}; the cursor
    // at row 19, column 1 raises only the rows, giving {3, 19}. Column 81 is clamped to 80.
    const Case cases[] = {
        {"all blank", gridWith({}), std::nullopt, {0, 0}},
        {"a letter", gridWith({{5, 10, Cell{'x', 0x04}}}), std::nullopt, {10, 5}},
        {"a red band's blank", gridWith({{21, 79, Cell{' ', 0x44}}}), std::nullopt, {79, 21}},
        {"the blank glyph 0 on black", gridWith({{25, 80, Cell{0x00, 0x0E}}}), std::nullopt, {0, 0}},
        {"row 25 written", gridWith({{25, 1, Cell{'f', 0x07}}}), std::nullopt, {1, 25}},
        {"the cursor when it shows", gridWith({{3, 3, Cell{'x', 0x04}}}), CursorPosition{19, 1}, {3, 19}},
        {"a cursor at column 81", gridWith({}), CursorPosition{24, 81}, {80, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownExtent(c.grid, c.cursor), c.extent);
    }
}

// A size of 0 is unknown in its own dimension only: 0x24 still fails because 24 rows are fewer
// than 25, and its notice prints the 0 as given.
TEST(HostWindowFit, AWindowTooSmallGetsTheSizesAndHowToGoOn) {
    struct Case {
        int columns, rows;
        GridExtent needed;
        bool fits;
        bool resizeReported;
        std::vector<std::string> lines;  // when it does not fit
        // Kept last and with a default, so the terminal cases can leave it out of their positional
        // initialisers.
        WindowWord word = WindowWord::Terminal;
    };
    // With two-digit sizes the first part takes 23 characters, the space 1 and a terminal's second
    // part 26, so 50 columns hold them on one line and 49 do not. "ventana" is one letter shorter
    // than "terminal", which moves that limit to 49.
    const Case cases[] = {
        {80, 25, {80, 25}, true, true, {}},
        {80, 24, {79, 23}, true, true, {}},  // every screen of the issue
        {79, 23, {79, 23}, true, true, {}},
        {0, 0, {80, 25}, true, true, {}},  // a window that does not say
        {0,
         24,
         {80, 25},
         false,
         true,
         {"brumeda necesita 80x25;", "esta terminal tiene 0x24.", "Agrande la ventana para seguir leyendo."}},
        {80,
         24,
         {80, 25},
         false,
         true,
         {"brumeda necesita 80x25; esta terminal tiene 80x24.", "Agrande la ventana para seguir leyendo."}},
        {78,
         23,
         {79, 23},
         false,
         false,
         {"brumeda necesita 79x23; esta terminal tiene 78x23.",
          "Agrande la ventana y pulse una tecla para seguir leyendo."}},
        // One column short of the sizes' line: they take two.
        {49,
         10,
         {79, 21},
         false,
         true,
         {"brumeda necesita 79x21;", "esta terminal tiene 49x10.",
          "Agrande la ventana para seguir leyendo."}},
        {50,
         10,
         {79, 21},
         false,
         true,
         {"brumeda necesita 79x21; esta terminal tiene 50x10.", "Agrande la ventana para seguir leyendo."}},
        // A console window is "esta ventana", a word shorter: the sizes share a line a column sooner.
        {48,
         10,
         {79, 21},
         false,
         false,
         {"brumeda necesita 79x21;", "esta ventana tiene 48x10.",
          "Agrande la ventana y pulse una tecla para seguir leyendo."},
         WindowWord::Window},
        {49,
         10,
         {79, 21},
         false,
         false,
         {"brumeda necesita 79x21; esta ventana tiene 49x10.",
          "Agrande la ventana y pulse una tecla para seguir leyendo."},
         WindowWord::Window},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(fitsWindow(c.needed, c.columns, c.rows), c.fits);
        // Goes by the expected answer, not the returned one, so the notice is still checked when
        // fitsWindow answers wrongly.
        if (!c.fits) {
            EXPECT_EQ(sizeNoticeLines(c.columns, c.rows, c.needed, c.resizeReported, c.word), c.lines);
        }
    }
}

}  // namespace
}  // namespace brumeda::host

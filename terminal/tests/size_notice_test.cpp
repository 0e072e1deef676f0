// The size notice's bytes on a terminal.
#include "terminal/size_notice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "terminal/tests/vterm_screen.hpp"

namespace brumeda::terminal {

namespace {

// The expected bytes place lines with cursor addressing (row 2 is `\x1b[2;1H`) rather than
// newlines, and `resizeSignalled` picks the closing sentence: when false, it also asks for a key
// press.
TEST(TerminalSizeNotice, TheNoticeClearsTheTerminalAndWritesALineAtATime) {
    struct Case {
        int columns, rows;
        GridExtent needed;
        bool resizeSignalled;
        std::string_view notice;
    };
    // Joined, the first two sentences take 23 + 1 + 26 = 50 columns. That fits 80 and 78 but not
    // 48, so the third case breaks after the semicolon and the last sentence moves from row 2 to
    // row 3.
    const Case cases[] = {
        {80,
         24,
         {80, 25},
         true,
         "brumeda necesita 80x25; esta terminal tiene 80x24.\x1b[2;1HAgrande la ventana para seguir "
         "leyendo."},
        {78,
         23,
         {79, 23},
         false,
         "brumeda necesita 79x23; esta terminal tiene 78x23.\x1b[2;1HAgrande la ventana y pulse una tecla "
         "para "
         "seguir leyendo."},
        {48,
         10,
         {79, 21},
         true,
         "brumeda necesita 79x21;\x1b[2;1Hesta terminal tiene 48x10.\x1b[3;1HAgrande la ventana para seguir "
         "leyendo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(sizeNotice(c.columns, c.rows, c.needed, c.resizeSignalled),
                  "\x1b[0m\x1b[H\x1b[2J" + std::string(c.notice));
    }
    // Drawn on a terminal that small, the first words stay on screen.
    testing::VtermScreen terminal(10, 40);
    // `sizeNotice` takes columns first, the screen above rows first. At 40 columns the break falls
    // after the semicolon in column 23.
    terminal.feed(sizeNotice(40, 10, {80, 25}, true));
    EXPECT_EQ(terminal.cell(1, 23).character, U';');
    EXPECT_EQ(terminal.cell(2, 1).character, U'e');
    EXPECT_EQ(terminal.cell(2, 21).character, U'4');
    EXPECT_EQ(terminal.cell(3, 1).character, U'A');
}

}  // namespace
}  // namespace brumeda::terminal

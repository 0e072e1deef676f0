/*
 * Drives the text screen through its colour, locate, print and clear operations and reads the
 * effect back from the grid, the cursor and what the scripted platform received. Rows 1 to 24
 * scroll while row 25 stays put, and the cursor's column can be 81 when a row has just been
 * filled. Redirected output takes printed text away from the grid; the error cases also use it so
 * that the report ends without waiting for a key. Printer echo needs Ctrl+PrtSc and then an
 * eventCheck before the print that is to be copied.
 */
#include "console/text_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "console/tests/console_fixture.hpp"

namespace brumeda::console {
namespace {

using testing::ConsoleUnderTest;
using testing::exitStatusOf;

// Rows and columns count from 1 but the string from 0, so column 1 is at index 0. Attributes are
// not compared here.
std::string rowText(const TextScreen& screen, int row) {
    std::string text;
    for (int column = 1; column <= kScreenWidth; ++column)
        text += static_cast<char>(screen.cell(row, column).character);
    return text;
}

TEST(CellAttribute, FromColourSettings) {
    struct Case {
        int foreground, background;
        CellAttribute attribute;
    };
    // The foreground's low four bits go to bits 0-3, its 16 to bit 7, and the background's low
    // three bits to bits 4-6. So 4,8 gives 0x04, since 8 has no bit among the low three, and 31,15
    // gives 0x80 + 0x70 + 0x0F = 0xFF.
    const Case cases[] = {
        {4, 4, 0x44}, {4, 0, 0x04}, {4, 8, 0x04}, {14, 8, 0x0E}, {7, 0, 0x07}, {31, 15, 0xFF}, {16, 0, 0x80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeAttribute(c.foreground, c.background), c.attribute)
            << c.foreground << "," << c.background;
}

TEST(TextScreen, ClearBlanksAllRowsInTheCurrentAttributeAndHomesTheCursor) {
    for (auto [foreground, background, attribute] :
         {std::tuple{4, 0, 0x04}, {4, 8, 0x04}, {7, 0, 0x07}, {4, 4, 0x44}}) {
        ConsoleUnderTest t;
        TextScreen& screen = t.screen();
        // Row 25 is written first because clear must blank it too, although scrolling leaves it
        // alone. The colour is set only after the text, so the blanks must take the new attribute.
        screen.locate(25, 1);
        screen.print("row twenty-five", false);
        screen.setColour(foreground, background);
        screen.clear();
        for (int row = 1; row <= kScreenHeight; ++row)
            for (int column = 1; column <= kScreenWidth; ++column)
                ASSERT_EQ(screen.cell(row, column), (Cell{' ', static_cast<CellAttribute>(attribute)}))
                    << row << "," << column;
        EXPECT_EQ(screen.cursorRow(), 1);
        EXPECT_EQ(screen.cursorColumn(), 1);
    }
}

TEST(TextScreen, BadArgumentsAreIllegalFunctionCallsAndChangeNothing) {
    struct Case {
        const char* name;
        void (*operation)(TextScreen&);
    };
    const Case cases[] = {
        {"no colour argument", [](TextScreen& s) { s.setColour(std::nullopt, std::nullopt, std::nullopt); }},
        {"foreground 32", [](TextScreen& s) { s.setColour(32, 0); }},
        {"background 16", [](TextScreen& s) { s.setColour(4, 16); }},
        {"border 16", [](TextScreen& s) { s.setColour(4, 0, 16); }},
        {"negative foreground", [](TextScreen& s) { s.setColour(-1, 0); }},
        {"foreground 256", [](TextScreen& s) { s.setColour(256, std::nullopt); }},
        {"row 0", [](TextScreen& s) { s.locate(0, 1); }},
        {"row 26", [](TextScreen& s) { s.locate(26, 1); }},
        {"column 0", [](TextScreen& s) { s.locate(1, 0); }},
        {"column 81", [](TextScreen& s) { s.locate(1, 81); }},
        {"negative row", [](TextScreen& s) { s.locate(-3, std::nullopt); }},
    };
    for (const Case& c : cases) {
        ConsoleUnderTest t({.standardOutputIsConsole = false});
        TextScreen& screen = t.screen();
        // The colour, row and column all differ from a fresh screen's or a cleared one's, so a
        // reset to defaults would show up below.
        screen.setColour(4, 8);
        screen.locate(3, 7);
        // A copy of the grid, to compare with after the failed operation.
        const Grid before = screen.grid();
        const std::uint64_t revision = screen.revision();
        EXPECT_EQ(exitStatusOf([&] { c.operation(screen); }), kExitAfterReport) << c.name;
        // A refused operation must not count as a change, or a back end would redraw for nothing.
        EXPECT_EQ(screen.revision(), revision) << c.name;
        EXPECT_NE(t.platform.standardOutput().find("Illegal function call"), std::string::npos) << c.name;
        EXPECT_EQ(screen.grid(), before) << c.name;
        EXPECT_EQ(screen.attribute(), 0x04) << c.name;
        // In the column 0 and column 81 cases row 1 is valid, yet the cursor stays on row 3: both
        // arguments are checked before either is stored.
        EXPECT_EQ(screen.cursorRow(), 3) << c.name;
        EXPECT_EQ(screen.cursorColumn(), 7) << c.name;
    }
}

// A back end draws nothing on a wake where the revision is the one it showed: every operation that
// changes the screen, even only its cursor or pen, must give a new one.
TEST(TextScreen, EveryOperationGivesANewRevision) {
    struct Case {
        const char* name;
        void (*operation)(TextScreen&);
    };
    const Case cases[] = {
        {"clear", [](TextScreen& s) { s.clear(); }},
        {"colour alone", [](TextScreen& s) { s.setColour(4, std::nullopt); }},
        {"border alone", [](TextScreen& s) { s.setColour(std::nullopt, std::nullopt, 3); }},
        {"locate to where the cursor is", [](TextScreen& s) { s.locate(s.cursorRow(), s.cursorColumn()); }},
        {"print", [](TextScreen& s) { s.print("x", false); }},
        {"an empty print", [](TextScreen& s) { s.print("", false); }},
        {"a bell", [](TextScreen& s) { s.print("\a", false); }},
    };
    for (const Case& c : cases) {
        ConsoleUnderTest t;
        TextScreen& screen = t.screen();
        EXPECT_EQ(screen.revision(), 0u) << c.name;
        c.operation(screen);  // the first operation also hides the display's cursor
        const std::uint64_t first = screen.revision();
        EXPECT_GT(first, 0u) << c.name;
        // The repeat tests the operation by itself, now that the cursor is already hidden.
        // Locating to the same place or printing nothing still has to raise the revision.
        c.operation(screen);
        EXPECT_GT(screen.revision(), first) << c.name;
    }
}

TEST(TextScreen, AcceptedLimits) {
    ConsoleUnderTest t;
    TextScreen& screen = t.screen();
    screen.setColour(31, 15);
    EXPECT_EQ(screen.attribute(), 0xFF);
    // Only bits 4-6 are cleared, taking 0xFF to 0x8F; bit 7 belongs to the foreground and stays.
    screen.setColour(std::nullopt, 0);
    EXPECT_EQ(screen.attribute(), 0x8F);  // an absent foreground keeps its value
    screen.locate(25, 1);
    EXPECT_EQ(screen.cursorRow(), 25);
    screen.locate(std::nullopt, 80);
    EXPECT_EQ(screen.cursorRow(), 25);
    EXPECT_EQ(screen.cursorColumn(), 80);
}

// Where the cursor ends after printing `length` characters from a given column.
TEST(TextScreen, FitRuleWrapAndLineEnds) {
    struct Case {
        int row, column, length;
        bool lineEnd;
        int endRow, endColumn;
        int firstRow, firstColumn;  // where the first character landed
    };
    // A text moves to the next row first when it would pass column 80 and does not start in column
    // 1. From 75, ten characters would end at 84, so they start on row 6 and leave the cursor at
    // 11; from 71 they end at 80. A hundred from column 1 put 80 on row 5 and 20 on row 6. Column
    // 81 means the row is full but the wrap has not happened yet.
    const Case cases[] = {
        {5, 1, 79, true, 6, 1, 5, 1},      // column 80 untouched
        {5, 1, 80, true, 6, 1, 5, 1},      // a full row and a line end move one row, not two
        {5, 1, 80, false, 5, 81, 5, 1},    // filled to column 80: the cursor waits at 81
        {5, 75, 10, false, 6, 11, 6, 1},   // does not fit: moves to the next row first
        {5, 71, 10, false, 5, 81, 5, 71},  // fits exactly
        {5, 1, 100, false, 6, 21, 5, 1},   // longer than a row from column 1: not moved, wraps
        {5, 30, 0, true, 6, 1, 0, 0},      // an empty text with a line end
        {5, 30, 0, false, 5, 30, 0, 0},    // an empty text alone changes nothing
    };
    for (const Case& c : cases) {
        ConsoleUnderTest t;
        TextScreen& screen = t.screen();
        screen.clear();
        screen.locate(c.row, c.column);
        screen.print(std::string(c.length, 'x'), c.lineEnd);
        EXPECT_EQ(screen.cursorRow(), c.endRow) << c.column << "+" << c.length;
        EXPECT_EQ(screen.cursorColumn(), c.endColumn) << c.column << "+" << c.length;
        // A first row of 0 marks the empty texts, which put no character anywhere.
        if (c.firstRow) {
            EXPECT_EQ(screen.cell(c.firstRow, c.firstColumn).character, 'x') << c.column << "+" << c.length;
        }
        // This picks out the first case: the line end must not write into the one column left
        // over.
        if (c.length == 79) {
            EXPECT_EQ(screen.cell(5, 80).character, ' ');
        }
    }
}

TEST(TextScreen, LineEndsScrollRowsOneToTwentyFourOnly) {
    ConsoleUnderTest t;
    TextScreen& screen = t.screen();
    screen.clear();
    // Each row gets its own letter, A on row 1 to Y on row 25, so a scroll can be read from the
    // first column. Printing on row 25 without a line end scrolls nothing.
    for (int row = 1; row <= 25; ++row) {
        screen.locate(row, 1);
        screen.print(std::string(1, static_cast<char>('A' + row - 1)), false);
    }
    // Changed after the letters are printed, so that the row scrolled in can be seen to take the
    // current attribute, 0x44.
    screen.setColour(4, 4);
    screen.locate(24, 5);
    screen.print("", true);  // a line end on row 24
    EXPECT_EQ(rowText(screen, 1)[0], 'B');
    // X was on row 24: rows 2 to 24 each moved up by one, and row 25 kept its Y.
    EXPECT_EQ(rowText(screen, 23)[0], 'X');
    EXPECT_EQ(rowText(screen, 24), std::string(80, ' '));
    EXPECT_EQ(screen.cell(24, 1).attribute, 0x44);
    EXPECT_EQ(rowText(screen, 25)[0], 'Y');
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);

    screen.locate(25, 3);
    screen.print("", true);  // a line end on row 25: to row 24, and the area scrolls
    EXPECT_EQ(rowText(screen, 1)[0], 'C');
    EXPECT_EQ(rowText(screen, 25)[0], 'Y');
    EXPECT_EQ(screen.cursorRow(), 24);
}

TEST(TextScreen, ControlCodes) {
    ConsoleUnderTest t;
    TextScreen& screen = t.screen();
    screen.clear();
    screen.locate(3, 3);
    // The a fills column 3, and the tab moves from column 4 to 9, leaving blanks between.
    screen.print("a\tb", false);
    EXPECT_EQ(screen.cell(3, 8).character, ' ');
    EXPECT_EQ(screen.cell(3, 9).character, 'b');  // the tab stops at column 9
    screen.print("\x07", false);
    EXPECT_EQ(t.platform.bells(), 1);
    screen.locate(3, 3);
    // A carriage return in the text is a full line end: it goes down a row as well as back to
    // column 1.
    screen.print("\r", false);
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 1);
    // From row 4, column 1, two steps right and one down give row 5, column 3.
    screen.print("\x1C\x1C\x1F", false);  // right, right, down
    EXPECT_EQ(screen.cursorRow(), 5);
    EXPECT_EQ(screen.cursorColumn(), 3);
    screen.print("\x1E\x1D", false);  // up, left
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 2);
    // This code only homes the cursor; the cells stay, which the last check of this test relies
    // on.
    screen.print("\x0B", false);
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 1);
    screen.print("\x01", false);  // shown as its glyph
    EXPECT_EQ(screen.cell(1, 1).character, 0x01);
    screen.print("\x0C", false);
    // This cell held the a printed at the start, so the blank shows that 0x0C clears the grid as
    // well as homing the cursor.
    EXPECT_EQ(screen.cell(3, 3).character, ' ');
    EXPECT_EQ(screen.cursorColumn(), 1);
}

// The scroll this start owes the display happens at the first operation; the grid, blank at start,
// cannot show it, so only the cursor and the display's state are checked here.
TEST(TextScreen, StartingOnTheLastRowPutsTheCursorOnTheBottomOfTheScrollingArea) {
    ConsoleUnderTest t({.cursor = {25, 10}});
    TextScreen& screen = t.screen();
    // The row is reported as 24 even before the first operation, while the display is still
    // untouched.
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_TRUE(screen.cursorShown());
    EXPECT_FALSE(screen.touched());
    // The absent row keeps the 24, and this first successful operation hides the display's cursor.
    screen.locate(std::nullopt, 12);
    EXPECT_TRUE(screen.touched());
    EXPECT_FALSE(screen.cursorShown());
    EXPECT_EQ(screen.cursorRow(), 24);
}

TEST(TextScreen, AFailingFirstOperationLeavesTheDisplayAsFound) {
    for (bool colour : {false, true}) {
        // Starting on row 25 means a scroll is owed, so arguments must be checked before the first
        // operation touches the display. Colour 40 and row 0 try this on both paths.
        ConsoleUnderTest t({.standardOutputIsConsole = false, .cursor = {25, 10}});
        EXPECT_EQ(exitStatusOf([&] {
                      if (colour)
                          t.screen().setColour(40, 0);
                      else
                          t.screen().locate(0, 1);
                  }),
                  kExitAfterReport);
        EXPECT_FALSE(t.screen().touched());
        EXPECT_TRUE(t.screen().cursorShown());
    }
}

TEST(TextScreen, AnEmptyPrintAtTheEndOfTheLastRow) {
    ConsoleUnderTest t;
    TextScreen& screen = t.screen();
    screen.clear();
    screen.locate(25, 1);
    // Eighty characters fill the last row exactly; the cursor waits at 81 and nothing scrolls.
    screen.print(std::string(80, 'x'), false);
    EXPECT_EQ(screen.cursorColumn(), 81);
    // An empty text does not trigger the pending wrap. The line end that follows does leave the
    // row, to row 24, and row 25 keeps its text.
    screen.print("", false);
    EXPECT_EQ(screen.cursorColumn(), 81);
    screen.print("", true);
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(rowText(screen, 25), std::string(80, 'x'));
}

TEST(TextScreen, RedirectedOutputGetsTheTextWithCrLfWhileTheDisplayKeepsItsCells) {
    ConsoleUnderTest t({.standardOutputIsConsole = false});
    TextScreen& screen = t.screen();
    screen.clear();
    screen.setColour(4, 8);
    screen.locate(10, 70);
    screen.print("hola", true);
    // The line end put the output back at its first column, so 78 characters fit. Counted from the
    // display's column 70 they would not, and an extra line end would come before them.
    screen.print(std::string(78, 'y'), false);
    screen.print("abc", false);  // 78 + 3 > 80: the fit rule counts the output's own columns
    screen.print("\r", false);
    EXPECT_EQ(t.platform.standardOutput(), "hola\r\n" + std::string(78, 'y') + "\r\nabc\r\n");
    EXPECT_EQ(screen.cell(10, 70).character, ' ');  // nothing printed reaches the grid
    EXPECT_EQ(screen.cursorRow(), 10);              // locate still acts on the display
    EXPECT_EQ(screen.cursorColumn(), 70);
}

TEST(TextScreen, PrinterEchoCopiesPrintedTextWithCrLf) {
    ConsoleUnderTest t({.printer = true});
    t.console->eventCheck();
    t.type(keys::tapWith(scan::kCtrl, scan::kKeypadStar));  // Ctrl+PrtSc
    // The key press only asks for the echo; it is switched on at this check, and printing before
    // it would copy nothing.
    t.console->eventCheck();
    ASSERT_TRUE(t.traps().printerEcho());
    t.screen().clear();
    t.screen().print("uno", true);
    // The CR within the text reaches the printer as CR LF, and the last piece ends without one
    // because no line end was asked for. The clear before it prints nothing.
    t.screen().print("dos\rtres", false);
    EXPECT_EQ(t.platform.printed(), "uno\r\ndos\r\ntres");
}

TEST(TextScreen, PrinterEchoHasEveryLineEndTheScreenMakes) {
    struct Case {
        const char* name;
        bool outputRedirected;
        int column;  // where the print starts, on row 10
        std::string text;
        bool lineEnd;
        std::string printed;
    };
    // Each expected text follows from the column: 85 characters break after 80, and ten from
    // column 75 would end at 84, so their line end comes first. A row filled exactly gets a single
    // line end, not one for the wrap and another for the end.
    const Case cases[] = {
        {"a wrap", false, 1, std::string(85, 'x'), false,
         std::string(80, 'x') + "\r\n" + std::string(5, 'x')},
        {"the fit rule's line end", false, 75, "diez letra", false, "\r\ndiez letra"},
        {"a row filled exactly, then the line end", false, 1, std::string(80, 'y'), true,
         std::string(80, 'y') + "\r\n"},
        {"LF and CR in the text", false, 1, "a\nb\rc", false, "a\r\nb\r\nc"},
        {"a tab goes as itself", false, 1, "a\tb", false, "a\tb"},
        {"redirected output wraps too", true, 1, std::string(82, 'z'), false,
         std::string(80, 'z') + "\r\n" + "zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is inverted because the option says that output is the console.
        ConsoleUnderTest t({.standardOutputIsConsole = !c.outputRedirected, .printer = true});
        t.type(keys::tapWith(scan::kCtrl, scan::kKeypadStar));  // Ctrl+PrtSc
        t.console->eventCheck();
        ASSERT_TRUE(t.traps().printerEcho());
        // With redirected output this moves only the display's cursor; the 82 characters still
        // break after 80 of the output's own columns.
        t.screen().locate(10, c.column);
        t.screen().print(c.text, c.lineEnd);
        EXPECT_EQ(t.platform.printed(), c.printed);
    }
}

TEST(TextScreen, AFailingPrinterRaisesItsDeviceError) {
    ConsoleUnderTest t({.standardOutputIsConsole = false, .printer = true, .printerFailure = 0x101B});
    t.type(keys::tapWith(scan::kCtrl, scan::kKeypadStar));
    // The echo is switched on outside exitStatusOf, so the failure has to come from the print: an
    // exit here would escape the test.
    t.console->eventCheck();
    EXPECT_EQ(exitStatusOf([&] { t.screen().print("x", false); }), kExitAfterReport);
    // The printer's failure code is raised as an ordinary error, so 0x101B is looked up and
    // reported with its text and the module name.
    EXPECT_NE(t.platform.standardOutput().find("Out of paper in module BT-2"), std::string::npos);
}

}  // namespace
}  // namespace brumeda::console

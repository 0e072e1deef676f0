/*
 * Draws frames through the renderer, feeds the bytes to an emulated terminal wider and taller than
 * the grid, and compares what it shows with the frame, cell by cell. Session ties the two
 * together: it hands the renderer the frame last shown, remembers the new one for the next call
 * and tracks the background expected around the grid, so frames must go through it in order.
 * FrameMaker supplies repeatable random sequences, while tables of small changes pin exact bytes.
 * The economy tests set the output's length against a strategy cost from above and a lower bound
 * from below.
 */
#include "terminal/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.hpp"
#include "console/tests/console_fixture.hpp"
#include "host/cell_look.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/tests/byte_bound.hpp"
#include "terminal/tests/vterm_screen.hpp"

namespace brumeda::terminal {

using namespace console;
using namespace host;
namespace {

using testing::VtermScreen;

// A terminal larger than the grid, so that output spilling past 80 x 25 shows.
constexpr int kTerminalRows = 30;
constexpr int kTerminalColumns = 100;

// Rows and columns count from 1 while the cells lie row after row from 0, so row 12, column 40 is
// cell 11 * 80 + 39 = 919. The range is not checked, so callers keep within 80 x 25.
Cell& at(Frame& frame, int row, int column) { return frame.cells[(row - 1) * kScreenWidth + (column - 1)]; }

// Text given in UTF-8, as code page 437 cells.
std::string cp437(std::string_view utf8) { return cp437FromUtf8(utf8).value(); }

// One byte fills one cell, so accented text has to go through cp437() first. Text past column 80
// is dropped rather than wrapped onto the next row; the row itself is not checked.
void put(Frame& frame, int row, int column, std::string_view text, CellAttribute attribute) {
    for (char c : text) {
        if (column > kScreenWidth) break;
        at(frame, row, column++) = Cell{static_cast<std::uint8_t>(c), attribute};
    }
}

// The default count of 1 differs from the 0 of a frame that was not cleared, so even a first
// render counts as a clear. Raising the count is what marks a further clear, since the cells alone
// cannot tell one from a repaint with blanks.
Frame clearedFrame(CellAttribute attribute, std::uint32_t clearCount = 1) {
    Frame frame;
    frame.cells.fill(Cell{' ', attribute});
    frame.clearCount = clearCount;
    frame.clearAttribute = attribute;
    frame.touched = true;
    return frame;
}

// Whether the terminal shows `frame` in its top left 80 x 25 and a blank in `outside` elsewhere. A blank
// cell's foreground and blink cannot be seen, so they are not compared.
::testing::AssertionResult shows(const VtermScreen& terminal, const Frame& frame, std::uint32_t outside) {
    // The loops run over the terminal's 30 x 100 cells rather than the frame's 80 x 25, so a stray
    // character or a wrong background beyond the grid fails too.
    for (int row = 1; row <= terminal.rows(); ++row) {
        for (int column = 1; column <= terminal.columns(); ++column) {
            const VtermScreen::CellView seen = terminal.cell(row, column);
            const bool inside = row <= kScreenHeight && column <= kScreenWidth;
            // Outside the grid this blank only fills in the failure message; the comparison there
            // uses the `outside` background.
            const Cell expected =
                inside ? frame.cells[(row - 1) * kScreenWidth + (column - 1)] : Cell{' ', 0};
            // Both sides are turned into a CellLook before they are compared, so two cells that
            // differ in their codes but look alike count as equal, as code 0 and a space do.
            const CellLook wanted = inside ? lookOf(expected) : seenLook(U' ', 0, outside, false);
            const CellLook seenAs = seenLook(seen.character, seen.foreground, seen.background, seen.blink);
            // The look does not cover otherAttributes, so it is tested on its own, and a blank
            // with such an attribute left on fails as well.
            const bool right = seenAs == wanted && !seen.otherAttributes;
            const char32_t character = wanted.glyph;
            const std::uint32_t background = wanted.background;
            if (!right)
                return ::testing::AssertionFailure()
                       << "row " << row << " column " << column << ": shows U+" << std::hex
                       << static_cast<std::uint32_t>(seen.character) << " fg " << seen.foreground << " bg "
                       << seen.background << " blink " << seen.blink << " other " << seen.otherAttributes
                       << "; expected U+" << static_cast<std::uint32_t>(character) << " attribute "
                       << static_cast<int>(expected.attribute) << " bg " << background;
        }
    }
    return ::testing::AssertionSuccess();
}

// What the terminal receives for `out` through a line discipline whose output processing sends LF as
// CR LF.
std::string throughOutputProcessing(const std::string& out) {
    // Only the terminal's side gets the extra CR: a renderer that writes "\n\x1b[8CA" reaches the
    // terminal as "\r\n\x1b[8CA", and so may leave out the CR itself when it starts a new row.
    std::string received;
    for (char c : out) {
        if (c == '\n') received += '\r';
        received += c;
    }
    return received;
}

// Feeds everything a renderer writes to a terminal and keeps track of what lies outside the grid.
struct Session {
    // The drawing modes go to the terminal before any frame, as they hide the cursor and turn
    // autowrap off. With autowrap on, a character after the last column would go to the next row
    // instead of staying on its own.
    explicit Session(RenderOptions options) : renderer(options), lineFeedReturns(options.lineFeedReturns) {
        std::string modes;
        modes += formOf(TerminalChange::DrawingModes).apply;
        terminal.feed(modes);
    }
    std::string render(const Frame& frame) {
        std::string out;
        // The renderer has to see the frame before this one, so this call comes before `last` is
        // replaced below. With `last` already updated it would compare the frame with itself and
        // write nothing.
        renderer.render(shown(), frame, out);
        if (frame.touched) {
            // With no frame remembered, at the start or after invalidate(), any count but 0 is a
            // clear; otherwise a clear is a count that changed. This too reads the old `last`, so
            // it must come before the assignment.
            const bool cleared = last ? frame.clearCount != last->clearCount : frame.clearCount != 0;
            // A clear colours the whole terminal, so its background is what shows() expects around
            // the grid from now on: attribute 0x17 gives palette entry 1. Without a clear the
            // earlier background stays.
            if (cleared) outside = kPaletteRgb[attributeBackground(frame.clearAttribute)];
            last = frame;
        }
        // The added CRs go to the terminal but not to the caller, so tests that compare bytes or
        // count them see what the renderer itself wrote.
        terminal.feed(lineFeedReturns ? throughOutputProcessing(out) : out);
        return out;
    }
    // Both memories go together: the renderer's own state and the frame passed to it. `outside` is
    // kept, because a later frame that was not cleared leaves the surroundings as they are.
    void invalidate() {
        renderer.invalidate();
        last.reset();
    }
    // The frame the terminal shows, as the display keeps it for the renderer.
    const Frame* shown() const { return last ? &*last : nullptr; }

    VtermScreen terminal{kTerminalRows, kTerminalColumns};
    Renderer renderer;
    bool lineFeedReturns;
    // Empty until a touched frame is rendered and again after invalidate(), in which case the
    // renderer is given a null pointer and has to draw without knowing the screen.
    std::optional<Frame> last;
    // Holds the terminal's own background until the first clear, for frames painted without one.
    std::uint32_t outside = VtermScreen::kDefaultBackground;
};

// ----------------------------------------------------------------------------------------------------------
// Random grids: runs of one attribute holding blanks, words or any codes, and edits, clears and scrolls.

class FrameMaker {
public:
    // With `glyphRuns`, some runs also repeat one glyph (a box line, a letter) with a few others among it.
    explicit FrameMaker(std::uint32_t seed, bool glyphRuns = false) : rng_(seed), glyphRuns_(glyphRuns) {}

    // Gives 0 to n - 1, so n must be above 0. The random choices here go through this one
    // generator, so adding or removing a call shifts every later choice for the same seed.
    int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

    // The low four bits are the foreground, the next three the background, and 0x80 is blink, set
    // about once in six: 0x97 is colour 7 on background 1, blinking.
    CellAttribute attribute() {
        return static_cast<CellAttribute>(below(16) | (below(8) << 4) | (below(6) == 0 ? 0x80 : 0));
    }

    // Paints `count` cells from `index` (row-major) in runs.
    void paint(Frame& frame, int index, int count) {
        // Clipped to the 2000 cells of the grid, so callers may pass a span that runs past the
        // end: 300 cells from 1900 paint the last 100.
        const int end = std::min(index + count, kScreenWidth * kScreenHeight);
        while (index < end) {
            // A quarter of the runs have 1 to 8 cells and the rest 20 to 219. The short ones force
            // frequent colour changes; the long ones cross row ends, as the index simply runs on.
            const int length = below(4) == 0 ? 1 + below(8) : 20 + below(200);
            const CellAttribute runAttribute = attribute();
            // Style 0 leaves blanks, 1 makes words, 2 takes any of the 256 codes and 3 mixes
            // blanks with codes 0xB0 to 0xDF. Styles 4 and 5 exist only with glyph runs and keep
            // one glyph for about eleven cells in twelve.
            const int style = below(glyphRuns_ ? 6 : 4);
            // Drawn for each run even when the style does not use it: a code from 0xC4 to 0xCF or
            // a letter, so that runs occur both of glyphs that take several bytes in UTF-8 and of
            // glyphs that take one.
            const std::uint8_t repeated = below(2) == 0 ? static_cast<std::uint8_t>(0xC4 + below(12))
                                                        : static_cast<std::uint8_t>('a' + below(26));
            for (int k = 0; k < length && index < end; ++k, ++index) {
                std::uint8_t code = ' ';
                if (style == 1) code = below(5) == 0 ? ' ' : static_cast<std::uint8_t>('a' + below(26));
                if (style == 2) code = static_cast<std::uint8_t>(below(256));
                if (style == 3) code = below(3) == 0 ? ' ' : static_cast<std::uint8_t>(0xB0 + below(48));
                if (style >= 4)
                    code = below(12) == 0 ? static_cast<std::uint8_t>(0xB0 + below(48)) : repeated;
                frame.cells[index] = Cell{code, runAttribute};
            }
        }
    }

    Frame first() {
        Frame frame;
        frame.touched = true;
        // Half the sequences start from a clear with up to seven spans painted over it, the other
        // half from a full grid that keeps a new frame's clear count. The renderer thus has to
        // begin both with and without an erase of the terminal.
        if (below(2) == 0) {
            frame = clearedFrame(attribute(), 1 + below(3));
            for (int spans = below(8); spans > 0; --spans) paint(frame, below(2000), below(300));
        } else {
            paint(frame, 0, 2000);
        }
        return frame;
    }

    // Builds on a copy, so the clear count and the touched mark carry over unless a case replaces
    // them. Scattered edits take two of the six outcomes; a full repaint, a clear, a scroll and a
    // change of one attribute take one each.
    Frame next(const Frame& previous) {
        Frame frame = previous;
        switch (below(6)) {
            case 0:
                paint(frame, 0, 2000);
                break;
            case 1:
            case 2:
                for (int edits = 1 + below(20); edits > 0; --edits) paint(frame, below(2000), 1 + below(30));
                break;
            case 3: {
                // One more than the previous count, so the step reads as a new clear even after a
                // frame that had none.
                frame = clearedFrame(attribute(), previous.clearCount + 1);
                for (int spans = below(10); spans > 0; --spans) paint(frame, below(2000), below(300));
                break;
            }
            case 4: {
                // Moves rows 2 to 24 up by one. The copy runs forwards and the target lies before
                // the source, so the overlap does no harm. Row 24 is then painted afresh and row
                // 25 stays, like a fixed status line.
                std::copy(frame.cells.begin() + kScreenWidth, frame.cells.begin() + 24 * kScreenWidth,
                          frame.cells.begin());
                paint(frame, 23 * kScreenWidth, kScreenWidth);
                break;
            }
            default:
                // One cell changed in attribute only.
                frame.cells[below(2000)].attribute = attribute();
                break;
        }
        return frame;
    }

    // Something drawn over the grid behind the renderer's back, leaving odd attributes set.
    std::string notice() {
        // Starts at column 60 at the latest and writes at most 20 letters, so it ends by column 79
        // and stays within the grid. A full redraw therefore covers it even where the frame has no
        // clear to erase the surroundings.
        std::string bytes = "\x1b[" + std::to_string(1 + below(25)) + ";" + std::to_string(1 + below(60)) +
                            "H\x1b[1;4;7;38;5;200;48;5;17m";
        for (int k = below(20); k >= 0; --k) bytes += static_cast<char>('A' + below(26));
        return bytes;
    }

private:
    // Seeded with a constant in these tests, so a failing trial number leads to the same frames on
    // the next run.
    std::mt19937 rng_;
    bool glyphRuns_;
};

TEST(RenderProperty, TerminalShowsEveryFrameOfRandomSequences) {
    // The fields are true colour, then line feeds that return the carriage. The maker is created
    // again for each entry, so the three configurations draw the same sequences.
    const RenderOptions configurations[] = {{false, false}, {true, false}, {false, true}};
    for (const RenderOptions options : configurations) {
        SCOPED_TRACE(std::string(options.trueColour ? "true colour" : "16 colours") +
                     (options.lineFeedReturns ? ", LF sent as CR LF" : ""));
        FrameMaker maker(20240611);
        for (int trial = 0; trial < 400; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            Session session(options);
            Frame frame = maker.first();
            session.render(frame);
            ASSERT_TRUE(shows(session.terminal, frame, session.outside)) << "first frame";
            for (int step = 1; step <= 4; ++step) {
                // The notice reaches the terminal without the renderer knowing, so invalidate()
                // has to come before the next render; otherwise cells the two frames share would
                // be skipped and the letters would stay on them.
                if (maker.below(8) == 0) {
                    session.terminal.feed(maker.notice());
                    session.invalidate();
                }
                frame = maker.next(frame);
                session.render(frame);
                ASSERT_TRUE(shows(session.terminal, frame, session.outside)) << "step " << step;
            }
        }
    }
}

// ----------------------------------------------------------------------------------------------------------
// Exact output for small changes.

// Row 20 full of 'x', 21 letters on row 21, on a screen cleared white on blue: the render leaves the cursor
// on row 21 column 22 and the pen white on blue.
Frame smallChangeBase() {
    Frame frame = clearedFrame(0x17);
    put(frame, 20, 1, std::string(80, 'x'), 0x17);
    put(frame, 21, 1, "Hola, mundo de niebla", 0x17);
    return frame;
}

// One cell to replace in the base frame, with row and column counted from 1 as at() takes them.
struct Change {
    int row;
    int column;
    std::uint8_t character;
    CellAttribute attribute;
};

struct SmallChangeCase {
    const char* name;
    bool trueColour;
    std::vector<Change> changes;
    // The complete output of the second render, not a part to look for, so a single extra byte
    // fails the case.
    std::string expected;
    bool lineFeedReturns = false;
};

// Both ends belong to the run: 11 to 70 gives 60 changes, the number in the expected "\x1b[60X".
std::vector<Change> blankRun(int row, int first, int last, CellAttribute attribute) {
    std::vector<Change> changes;
    for (int column = first; column <= last; ++column) changes.push_back({row, column, ' ', attribute});
    return changes;
}

TEST(RenderSmallChange, WritesOnlyTheMoveTheColourThatChangedAndTheCell) {
    // The cursor starts at row 21, column 22, and the shortest way wins. Three back to column 19
    // is "\b\b\b", 3 bytes against 4 for "\x1b[3D"; column 15 takes "\x1b[7D", 4 against 5 for
    // "\x1b[15G"; column 9 takes "\x1b[9G", as "\x1b[13D" is longer. Blanks up to column 80 may
    // use "\x1b[K" only in the background around the grid, since it erases to the terminal's own
    // edge at column 100; another background needs "\x1b[70X", which stops at column 80.
    const std::vector<SmallChangeCase> cases = {
        {"same colour elsewhere", false, {{12, 40, 'A', 0x17}}, "\x1b[12;40HA"},
        {"new foreground", false, {{12, 40, 'A', 0x1E}}, "\x1b[12;40H\x1b[93mA"},
        {"blinking", false, {{12, 40, 'A', 0x97}}, "\x1b[12;40H\x1b[5mA"},
        {"new background", false, {{12, 40, 'A', 0x47}}, "\x1b[12;40H\x1b[41mA"},
        {"both colours in one sequence", false, {{12, 40, 'A', 0x4E}}, "\x1b[12;40H\x1b[93;41mA"},
        {"column 1", false, {{12, 1, 'A', 0x17}}, "\x1b[12HA"},
        {"home", false, {{1, 1, 'A', 0x17}}, "\x1b[HA"},
        {"start of the cursor's row", false, {{21, 1, 'A', 0x17}}, "\rA"},
        {"far back on the cursor's row: the row's first cells rewritten after a CR",
         false,
         {{21, 3, 'A', 0x17}},
         "\rHoA"},
        {"far back on the cursor's row", false, {{21, 9, 'A', 0x17}}, "\x1b[9GA"},
        {"a little back on the cursor's row", false, {{21, 19, 'A', 0x17}}, "\b\b\bA"},
        {"further back on the cursor's row", false, {{21, 15, 'A', 0x17}}, "\x1b[7DA"},
        {"forward on the cursor's row", false, {{21, 27, 'A', 0x17}}, "\x1b[5CA"},
        {"one unchanged cell rewritten instead of a move", false, {{21, 23, 'A', 0x17}}, " A"},
        {"at the cursor", false, {{21, 22, 'A', 0x17}}, "A"},
        {"below the cursor", false, {{22, 22, 'A', 0x17}}, "\x1b[BA"},
        {"above the cursor", false, {{20, 22, 'A', 0x17}}, "\x1b[AA"},
        {"far above the cursor", false, {{3, 22, 'A', 0x17}}, "\x1b[3dA"},
        {"graphic glyph", false, {{12, 40, 0x01, 0x17}}, "\x1b[12;40H\xE2\x98\xBA"},
        {"blank in another foreground looks the same", false, {{12, 40, ' ', 0x1E}}, ""},
        {"code 0 looks like a space", false, {{12, 40, 0x00, 0x17}}, ""},
        {"blank on a new background", false, {{12, 40, ' ', 0x47}}, "\x1b[12;40H\x1b[41m "},
        {"last column, then a move", false, {{12, 80, 'A', 0x17}, {13, 1, 'B', 0x17}}, "\x1b[12;80HA\r\nB"},
        {"next row, a few columns in", false, {{22, 9, 'A', 0x17}}, "\r\n\x1b[8CA"},
        {"next row where LF returns the carriage", false, {{22, 9, 'A', 0x17}}, "\n\x1b[8CA", true},
        {"long blank run erased", false, blankRun(20, 11, 70, 0x17), "\x1b[20;11H\x1b[60X"},
        {"long blank run erased in its background", false, blankRun(20, 11, 70, 0x47),
         "\x1b[20;11H\x1b[41m\x1b[60X"},
        {"blanks to the end of the row in the background around the grid", false, blankRun(20, 11, 80, 0x17),
         "\x1b[20;11H\x1b[K"},
        {"blanks to the end of the row in another background", false, blankRun(20, 11, 80, 0x47),
         "\x1b[20;11H\x1b[41m\x1b[70X"},
        {"true colour foreground", true, {{12, 40, 'A', 0x1E}}, "\x1b[12;40H\x1b[38;2;255;255;85mA"},
        {"true colour background", true, {{12, 40, 'A', 0x47}}, "\x1b[12;40H\x1b[48;2;170;0;0mA"},
    };
    for (const SmallChangeCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A new session for each case, because the expected bytes depend on where the base frame
        // leaves the cursor and the pen; a shared one would carry over the position of the case
        // before.
        Session session(RenderOptions{test.trueColour, test.lineFeedReturns});
        const Frame base = smallChangeBase();
        session.render(base);
        Frame changed = base;
        for (const Change& change : test.changes)
            at(changed, change.row, change.column) = Cell{change.character, change.attribute};
        // Compares the bytes, and the next line compares the screen: a table entry with a wrong
        // sequence in it would match the renderer's output yet fail there.
        EXPECT_EQ(session.render(changed), test.expected);
        EXPECT_TRUE(shows(session.terminal, changed, session.outside));
    }
}

TEST(RenderRedraw, IdenticalFrameGivesNoBytes) {
    FrameMaker maker(7);
    // Covers a page, a bare clear with a high count and two random frames. The clear matters: its
    // count is not 0, yet the same count in both frames must not cause another erase.
    const std::vector<Frame> frames = {smallChangeBase(), clearedFrame(0x44, 9), maker.first(),
                                       maker.first()};
    for (const Frame& frame : frames) {
        Renderer renderer(RenderOptions{});
        std::string out;
        renderer.render(nullptr, frame, out);
        // Shows that the frame does give bytes when the screen is unknown, so the empty output
        // that follows comes from the comparison and not from a renderer that draws nothing.
        ASSERT_FALSE(out.empty());
        out.clear();
        renderer.render(&frame, frame, out);
        EXPECT_EQ(out, "");
        EXPECT_EQ(renderDiff(&frame, frame, RenderOptions{true}), "");
    }
}

TEST(RenderUntouched, FrameNobodyDrewOnGivesNothing) {
    Frame untouched;
    // put() fills cells but does not mark the frame as touched. The text must therefore stay
    // unseen, and what the shell wrote must survive.
    put(untouched, 1, 1, "not yet drawn", 0x1F);
    untouched.clearCount = 0;
    EXPECT_EQ(renderDiff(nullptr, untouched, RenderOptions{}), "");
    Session session(RenderOptions{});
    session.terminal.feed("left by the shell");
    EXPECT_EQ(session.render(untouched), "");
    // The shell's text began at the top left corner, so its first letter still stands there if
    // nothing was erased or drawn.
    EXPECT_EQ(session.terminal.cell(1, 1).character, U'l');
}

TEST(RenderClear, RedOnRedBlanksTheWholeTerminal) {
    for (bool trueColour : {false, true}) {
        for (bool fromKnownScreen : {false, true}) {
            SCOPED_TRACE(std::string(trueColour ? "true colour" : "16 colours") +
                         (fromKnownScreen ? ", after a page" : ", on an unknown terminal"));
            Session session(RenderOptions{trueColour});
            // Leaves text in the grid, a blue pen and a 'z' in the far corner at row 30, column
            // 100. Only an erase of the whole terminal, made after the pen's background has
            // changed, removes the 'z' and leaves red there.
            session.terminal.feed("\x1b[H\x1b[44mleft by the shell\x1b[30;100Hz");
            Frame page = smallChangeBase();
            if (fromKnownScreen) session.render(page);
            // The count is raised over the page's, so it counts as a clear after the page as well
            // as on the unknown terminal, where the page was not rendered.
            const Frame red = clearedFrame(0x44, page.clearCount + 1);
            session.render(red);
            // Reads the cells directly instead of through shows(), so the expected red does not
            // depend on Session's own record of the surroundings. Foreground is left out, as a
            // blank does not show it.
            for (int row = 1; row <= kTerminalRows; ++row)
                for (int column = 1; column <= kTerminalColumns; ++column) {
                    const VtermScreen::CellView cell = session.terminal.cell(row, column);
                    ASSERT_EQ(cell.character, U' ') << row << "," << column;
                    ASSERT_EQ(cell.background, 0xAA0000u) << row << "," << column;
                }
        }
    }
}

// A clear in the background the terminal already shows around the grid needs no erase: only what
// differs from the screen before is drawn. A clear in a new background still erases the whole terminal.
TEST(RenderClear, ASameBackgroundClearDrawsOnlyTheDifference) {
    for (bool trueColour : {false, true}) {
        SCOPED_TRACE(trueColour ? "true colour" : "16 colours");
        Session session(RenderOptions{trueColour});
        Frame page = clearedFrame(0x04, 1);
        for (int row = 2; row <= 20; ++row)
            put(page, row, 3, cp437("Texto de la página, línea completa."), 0x04);
        session.render(page);

        Frame next = clearedFrame(0x04, 2);  // cleared again, in the same black background
        for (int row = 2; row <= 20; ++row)
            put(next, row, 3, cp437("Texto de la página, línea completa."), 0x04);
        // Ten letters over "Texto de l", and all ten differ. The move "\x1b[10;3H" and the letters
        // come to 17 bytes, well under the limit of 40, while redrawing the nineteen rows of text
        // would go far over it.
        put(next, 10, 3, "Otra linea", 0x04);
        const std::string out = session.render(next);
        EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
        EXPECT_LT(out.size(), 40u);
        EXPECT_TRUE(shows(session.terminal, next, session.outside));

        const Frame red = clearedFrame(0x44, 3);
        // The background goes from black to red, and the cells around the grid can only follow
        // through an erase of the whole terminal.
        EXPECT_NE(session.render(red).find("\x1b[2J"), std::string::npos);
        EXPECT_TRUE(shows(session.terminal, red, session.outside));
    }
}

// The control sequences (CSI, parameters, final byte) before the first character drawn.
std::vector<std::string> leadingSequences(const std::string& out) {
    std::vector<std::string> sequences;
    std::size_t start = 0;
    // `start` is at most the length of `out`, because `end` was below it, so compare() does not
    // throw; at the very end it compares an empty piece and the loop stops. "\x1b[0;44m\x1b[2;3HA"
    // gives two sequences and stops at the 'A'.
    while (out.compare(start, 2, "\x1b[") == 0) {
        std::size_t end = start + 2;
        while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';')) ++end;
        // Digits ran to the end without a final byte, so the unfinished sequence is left out.
        if (end == out.size()) break;
        sequences.push_back(out.substr(start, end + 1 - start));
        start = end + 1;
    }
    return sequences;
}

TEST(RenderInvalidate, RedrawStartsWithResetAndAbsoluteMove) {
    // A frame without a clear has no erase to start from, so it checks that the reset and the move
    // also come when only the cells are drawn.
    Frame neverCleared = smallChangeBase();
    neverCleared.clearCount = 0;
    for (const Frame& frame : {smallChangeBase(), neverCleared}) {
        Renderer renderer(RenderOptions{});
        std::string out;
        renderer.render(nullptr, frame, out);
        // Goes with the null frame in the next render. After the first drawing the renderer holds
        // a pen and a cursor position, and relative moves or partial colour changes based on them
        // would be wrong on a terminal whose state is unknown.
        renderer.invalidate();
        out.clear();
        renderer.render(nullptr, frame, out);
        const std::vector<std::string> lead = leadingSequences(out);
        // The reset may share a sequence with the colours, as in "\x1b[0;44m", so only its start
        // and its final byte are tested.
        EXPECT_TRUE(std::any_of(lead.begin(), lead.end(), [](const std::string& sequence) {
            return sequence.starts_with("\x1b[0") && sequence.ends_with('m');
        })) << out.substr(0, 30);
        EXPECT_TRUE(std::any_of(lead.begin(), lead.end(), [](const std::string& sequence) {
            return sequence.ends_with('H');
        })) << out.substr(0, 30);
    }
}

// ----------------------------------------------------------------------------------------------------------
// The end of the program.

struct FinishCase {
    int cursorRow;
    // May be 81, one past the last column; the cursor is then expected in column 80.
    int cursorColumn;
    bool cursorAtLogical;
    // When false, finish() gets no shown frame and has to draw the last one itself before it
    // places the cursor.
    bool renderedBefore;
    int expectedRow;  // 0: wherever the drawing left it
    int expectedColumn;
};

TEST(RenderFinish, PutsTheCursorAtTheLogicalCursorAndShowsIt) {
    const std::vector<FinishCase> cases = {
        {19, 1, true, true, 19, 1},  {12, 81, true, true, 12, 80}, {25, 80, true, true, 25, 80},
        {19, 1, true, false, 19, 1}, {21, 22, true, true, 21, 22}, {19, 1, false, true, 0, 0},
    };
    for (const FinishCase& test : cases) {
        SCOPED_TRACE(std::to_string(test.cursorRow) + "," + std::to_string(test.cursorColumn) +
                     (test.cursorAtLogical ? " at logical" : " left") +
                     (test.renderedBefore ? "" : " undrawn"));
        Session session(RenderOptions{});
        Frame last = smallChangeBase();
        last.cursorRow = test.cursorRow;
        last.cursorColumn = test.cursorColumn;
        if (test.renderedBefore) session.render(last);
        // Noted after the drawing and before finish(), for the case where the cursor is to stay
        // where the drawing left it.
        const int drawnRow = session.terminal.cursorRow();
        const int drawnColumn = session.terminal.cursorColumn();
        ASSERT_FALSE(session.terminal.cursorVisible());
        std::string out;
        session.renderer.finish(session.shown(), last, test.cursorAtLogical, out);
        // The colours are reset and the cursor shown once, by the undo that goes out after the drawing.
        EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos);
        EXPECT_FALSE(out.ends_with("\x1b[0m"));
        // Added after the checks on finish() alone, in the order the terminal receives them: first
        // the drawing, then the undo that shows the cursor again.
        out += formOf(TerminalChange::DrawingModes).undo;
        session.terminal.feed(out);
        EXPECT_TRUE(session.terminal.cursorVisible());
        // Palette entry 1 is named directly, since the base is cleared with 0x17. In the undrawn
        // case the clear goes out through finish() and not through Session::render(), so
        // session.outside would still hold the default background.
        EXPECT_TRUE(shows(session.terminal, last, kPaletteRgb[1]));
        if (test.expectedRow != 0) {
            EXPECT_EQ(session.terminal.cursorRow(), test.expectedRow);
            EXPECT_EQ(session.terminal.cursorColumn(), test.expectedColumn);
        } else {
            EXPECT_EQ(session.terminal.cursorRow(), drawnRow);
            EXPECT_EQ(session.terminal.cursorColumn(), drawnColumn);
        }
    }
}

TEST(RenderModes, BeginHidesTheCursorAndRestoreShowsIt) {
    VtermScreen terminal(kTerminalRows, kTerminalColumns);
    std::string out;
    out += formOf(TerminalChange::DrawingModes).apply;
    terminal.feed(out);
    EXPECT_FALSE(terminal.cursorVisible());
    // Autowrap is off: writing past the last column stays on the row.
    terminal.feed(std::string("\x1b[1;99H") + "abc");
    // The 'a' goes to column 99, the 'b' to column 100 and the 'c' stays on row 1. With autowrap
    // on, the 'c' would be here, at the start of row 2.
    EXPECT_EQ(terminal.cell(2, 1).character, U' ');
    out.clear();
    out += formOf(TerminalChange::DrawingModes).undo;
    terminal.feed(out);
    EXPECT_TRUE(terminal.cursorVisible());
}

TEST(RenderFrameOf, TextScreenDrawingReachesTheTerminal) {
    console::testing::ConsoleUnderTest console;
    TextScreen& screen = console.screen();
    screen.setColour(4, 0);
    screen.clear();
    screen.locate(5, 10);
    screen.print("Hola \x01", false);
    const Frame frame = frameOf(screen);
    EXPECT_EQ(frame.cursorRow, 5);
    // Six characters from column 10 fill columns 10 to 15, so the cursor stands at 16. Code 1
    // counts as a character and takes column 15, where the terminal must show its code page 437
    // glyph.
    EXPECT_EQ(frame.cursorColumn, 16);
    Session session(RenderOptions{});
    session.render(frame);
    EXPECT_TRUE(shows(session.terminal, frame, kPaletteRgb[0]));
    EXPECT_EQ(session.terminal.cell(5, 15).character, U'\u263A');
    EXPECT_EQ(session.terminal.cell(5, 10).foreground, kPaletteRgb[4]);
}

// ----------------------------------------------------------------------------------------------------------
// Byte economy on typical page changes.

const char* const kPageOne[] = {
    "Hace ya dos meses que salió el primer número y el buzón no ha parado de llenarse. Gracias a todos los "
    "que escribisteis desde los nodos de la red, aunque algunos mensajes llegaron tan troceados que hubo que "
    "adivinar la mitad de las palabras.",
    "En este número encontraréis un repaso a los módems que de verdad aguantan una noche entera sin "
    "colgarse, "
    "una guía para montar un tablón de anuncios con tres líneas y un ordenador de segunda mano, y la segunda "
    "parte del relato de la niebla.",
    "Como siempre, todo lo que aquí aparece lo hemos escrito nosotros por las noches, con más café que horas "
    "de sueño. Si algo no funciona, decídnoslo: la revista se hace entre todos o no se hace.",
};

// Adjacent literals join, so these are three paragraphs. The number has to stay three, because
// framedPage() takes an array of exactly that size.
const char* const kPageTwo[] = {
    "El módem es el corazón de cualquier sistema. Probamos seis modelos durante tres semanas, conectando "
    "cada "
    "noche con los mismos cuatro tablones y anotando cuántas veces se cortaba la llamada antes del amanecer.",
    "Los resultados nos sorprendieron: el más caro no fue el mejor, y el pequeño de fabricación nacional "
    "aguantó sin un solo corte incluso cuando la línea sonaba como una freidora llena de aceite.",
    "Al final de la sección tenéis una tabla con las órdenes de inicio que mejor nos funcionaron, por si "
    "queréis ahorraros las horas de pruebas que nos costó a nosotros.",
};

// Fills rows first..last, columns left..right, with the paragraphs word-wrapped.
template <std::size_t N>
void pour(Frame& frame, const char* const (&paragraphs)[N], int first, int last, int left, int right,
          CellAttribute attribute) {
    int row = first;
    // Starts again with the first paragraph when they run out, so the area is filled however many
    // rows it has.
    for (int round = 0; row <= last; ++round) {
        std::string line;
        // Converted before it is measured, so that one byte is one cell; in UTF-8 an accented
        // letter is two bytes and the rows would break too early.
        const std::string text = cp437(paragraphs[round % N]);
        std::size_t start = 0;
        while (start < text.size() && row <= last) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(start, end - start);
            // The extra 1 is the space before the word. Columns 3 to 78 hold 76 cells: a line of
            // 70 takes a word of 5 but not one of 6. A word longer than the width is not split.
            if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > right - left + 1) {
                put(frame, row++, left, line, attribute);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            // Skips the space. After the last word `end` is the text's length, so `start` goes
            // past it and the loop ends.
            start = end + 1;
        }
        // Writes the unfinished line of the paragraph, unless the rows ran out within it; the rest
        // of the text is then dropped.
        if (row <= last) put(frame, row++, left, line, attribute);
        ++row;  // a blank line between paragraphs
    }
}

// A magazine page: title bar, a double-line box, body text and a status line.
Frame framedPage(const char* const (&paragraphs)[3], std::string_view statusUtf8) {
    const std::string status = cp437(statusUtf8);
    Frame frame = clearedFrame(0x07);
    const std::string title = cp437(" BRUMEDA Nº2 · primavera de 1996");
    // The title must not exceed 80 cells, as the unsigned subtraction would wrap round to a huge
    // length. The same holds for the status line at the bottom.
    put(frame, 1, 1, title + std::string(80 - title.size(), ' '), 0x1F);
    // A corner, 78 line pieces and a corner make the 80 columns. The text later keeps to columns 3
    // to 78, so a blank column stays between it and the box on both sides.
    put(frame, 2, 1, "\xC9" + std::string(78, '\xCD') + "\xBB", 0x03);
    for (int row = 3; row <= 23; ++row) {
        put(frame, row, 1, "\xBA", 0x03);
        put(frame, row, 80, "\xBA", 0x03);
    }
    put(frame, 24, 1, "\xC8" + std::string(78, '\xCD') + "\xBC", 0x03);
    pour(frame, paragraphs, 3, 23, 3, 78, 0x04);
    put(frame, 25, 1, status + std::string(80 - status.size(), ' '), 0x70);
    return frame;
}

TEST(RenderEconomy, TypicalPageChangesStayNearTheStrategyCostAndAboveTheLowerBound) {
    Frame blank = clearedFrame(0x07);
    Frame redText = blank;
    pour(redText, kPageOne, 1, 25, 1, 80, 0x04);
    const Frame pageOne = framedPage(kPageOne, " Página 1 de 9");
    const Frame pageTwo = framedPage(kPageTwo, " Página 2 de 9");
    // Holds references, so the frames have to outlive the table; here they are locals of the same
    // test.
    struct Transition {
        const char* name;
        const Frame& from;
        const Frame& to;
    };
    const Transition transitions[] = {
        {"blank to red text", blank, redText},
        {"page to page", pageOne, pageTwo},
    };
    for (bool trueColour : {false, true}) {
        for (const Transition& transition : transitions) {
            SCOPED_TRACE(std::string(transition.name) + (trueColour ? ", true colour" : ", 16 colours"));
            Session session(RenderOptions{trueColour});
            session.render(transition.from);
            const std::string out = session.render(transition.to);
            EXPECT_TRUE(shows(session.terminal, transition.to, session.outside));
            testing::StrategyState state;
            // Called for its effect on `state`: the cost of the first frame is not used, but the
            // second call then starts from the pen and cursor that this drawing leaves.
            testing::strategyCost(nullptr, transition.from, state, trueColour);
            const std::size_t bound =
                testing::strategyCost(&transition.from, transition.to, state, trueColour);
            // Checks that the transition is large enough for a percentage to mean something; on a
            // few dozen bytes one different move would decide the result.
            ASSERT_GT(bound, 1000u);
            // Fifteen per cent above the cost, in whole bytes: a cost of 1200 allows 1380.
            EXPECT_LE(out.size(), bound * 115 / 100) << "strategy cost " << bound;
            testing::LowerBoundState lowerState;
            testing::byteLowerBound(nullptr, transition.from, lowerState);
            const std::size_t lower = testing::byteLowerBound(&transition.from, transition.to, lowerState);
            EXPECT_GE(out.size(), lower);
            EXPECT_GT(lower, 1000u);
            ::testing::Test::RecordProperty(
                std::string(transition.name) + (trueColour ? " truecolour" : " 16") + " bytes/lower bound",
                std::to_string(out.size()) + "/" + std::to_string(lower));
        }
    }
}

// Random edits, clears and scrolls of many colours: over each sequence the renderer stays within a tenth
// of its strategy's cost. (One small change may not: the recomputed colours and cursor drift from the
// renderer's.)
TEST(RenderEconomy, RandomSequencesStayNearTheStrategyCost) {
    FrameMaker maker(424242);
    // The maker stays outside the loop, so each trial continues its random numbers and gets
    // different frames, while session and cost state start anew.
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Session session(RenderOptions{});
        testing::StrategyState state;
        Frame frame = maker.first();
        std::size_t bytes = session.render(frame).size();
        std::size_t bound = testing::strategyCost(nullptr, frame, state);
        for (int step = 1; step <= 4; ++step) {
            const Frame next = maker.next(frame);
            // Bytes and cost are summed over the first frame and the four steps, so a step that
            // goes over its own cost can be made up by another.
            bytes += session.render(next).size();
            bound += testing::strategyCost(&frame, next, state);
            frame = next;
        }
        EXPECT_LE(bytes, bound + bound / 10);
    }
}

// The lower bound holds for every frame of random sequences of many colours: the renderer never takes
// fewer bytes (that would be a fault in the bound) and the terminal shows each frame.
TEST(RenderEconomy, RandomSequencesNeverGoBelowTheLowerBound) {
    // The third field turns on REP. It is tested alone and together with the other two options,
    // where repeats, long colour sequences and shortened line starts meet.
    const RenderOptions configurations[] = {
        {false, false}, {true, false}, {false, true}, {false, false, true}, {true, true, true}};
    for (const RenderOptions options : configurations) {
        SCOPED_TRACE(std::string(options.trueColour ? "true colour" : "16 colours") +
                     (options.lineFeedReturns ? ", LF sent as CR LF" : "") + (options.repeat ? ", REP" : ""));
        // With REP on, the maker also paints long runs of one glyph; ordinary random cells would
        // seldom give a run worth repeating.
        FrameMaker maker(31337, options.repeat);
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            Session session(options);
            testing::LowerBoundState state;
            Frame frame = maker.first();
            // The bound keeps its own state and has to see the same frames in the same order as
            // the session. Both start here with no earlier frame.
            std::size_t bound = testing::byteLowerBound(nullptr, frame, state);
            ASSERT_GE(session.render(frame).size(), bound) << "first frame";
            ASSERT_TRUE(shows(session.terminal, frame, session.outside)) << "first frame";
            for (int step = 1; step <= 4; ++step) {
                const Frame next = maker.next(frame);
                bound = testing::byteLowerBound(&frame, next, state);
                ASSERT_GE(session.render(next).size(), bound) << "step " << step;
                ASSERT_TRUE(shows(session.terminal, next, session.outside)) << "step " << step;
                frame = next;
            }
        }
    }
}

// Outputs that erase whole rows with one ED and draw the rest afresh (the renderer never does on a frame
// that is not cleared): ED from a row down, ED from the top to a row, ED of all. The terminal shows each
// frame and the bound stays below each output, with the glyphs the ED blanked that must come back.
TEST(RenderEconomy, OutputsThatEraseRowsByOneEdNeverGoBelowTheLowerBound) {
    enum class Erase { Down, Up, All };
    FrameMaker maker(2718);
    int tried = 0;
    // Runs until 150 pairs qualify, not for a fixed number of trials. `trial` also counts the
    // skipped pairs, and the row below is taken from it.
    for (int trial = 0; tried < 150; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const Frame frame = maker.first();
        const Frame next = maker.next(frame);
        // The ED blanks around the grid too: in the background already there, on a frame not cleared again.
        if (frame.clearCount == 0 || next.clearCount != frame.clearCount) continue;
        ++tried;
        const Cell blank{' ', frame.clearAttribute};
        for (const Erase erase : {Erase::Down, Erase::Up, Erase::All}) {
            // Steps of 7 over 25 rows meet each row once in 25 consecutive trials, as 7 and 25
            // share no factor; trial 4 gives 28 % 25 + 1 = row 4.
            const int row = 1 + static_cast<int>(static_cast<unsigned>(trial * 7) % kScreenHeight);
            // A model of the screen after the ED. The cells it blanks are blanked here as well, so
            // that renderDiff() later draws again what was lost.
            Frame erased = frame;
            std::string out;
            if (erase == Erase::All) {
                out = "\x1b[H";
            } else {
                // Erasing upwards includes the cursor's own cell, so the cursor goes to column 80
                // to take in the whole grid row; erasing downwards starts from column 1 for the
                // same reason.
                out = erase == Erase::Down ? "\x1b[" + std::to_string(row) + "H"
                                           : "\x1b[" + std::to_string(row) + ";80H";
            }
            Pen pen;
            // The colour goes out before the erase, because the ED fills with the pen's current
            // background. Sent after it, the erased area would keep the wrong colour.
            penChange(pen, blank, false).appendTo(out);
            out += erase == Erase::Up ? "\x1b[1J" : erase == Erase::Down ? "\x1b[J" : "\x1b[2J";
            for (int r = 1; r <= kScreenHeight; ++r)
                if (erase == Erase::All || (erase == Erase::Down ? r >= row : r <= row))
                    for (int column = 1; column <= kScreenWidth; ++column) at(erased, r, column) = blank;
            // Compares with the erased model, not with the frame before: cells equal in both
            // frames but blanked by the ED would otherwise be left out.
            out += renderDiff(&erased, next, RenderOptions{false, false, true});

            SCOPED_TRACE(erase == Erase::Down ? "down from row " + std::to_string(row)
                         : erase == Erase::Up ? "up to row " + std::to_string(row)
                                              : std::string("all"));
            Session session(RenderOptions{});
            session.render(frame);
            // The bytes go straight to the terminal, so the record is set by hand. `outside` can
            // stay, as pairs with a new clear were skipped above.
            session.last = next;
            session.terminal.feed(out);
            ASSERT_TRUE(shows(session.terminal, next, session.outside));
            testing::LowerBoundState state;
            testing::byteLowerBound(nullptr, frame, state);
            ASSERT_GE(out.size(), testing::byteLowerBound(&frame, next, state));
        }
    }
}

// Two changes that one ED draws in few bytes, the output written by hand: every row's text erased (the ED
// alone), and every row's text but a bar in column 1 (the ED, then the bars again). The terminal shows the
// frame after each, and the bound stays below both.
TEST(RenderEconomy, TheLowerBoundStaysBelowAnEraseOfWholeRowsByHand) {
    const Frame blank = clearedFrame(0x17);
    Frame text = blank;
    pour(text, kPageOne, 1, 25, 1, 80, 0x1E);
    Frame barred = blank;
    for (int row = 1; row <= kScreenHeight; ++row) put(barred, row, 1, "|", 0x1F);
    // The bars stand in both frames and do not change, yet an ED over the rows removes them too.
    // The cheap output therefore has to pay for writing them again.
    Frame barredText = text;
    for (int row = 1; row <= kScreenHeight; ++row) put(barredText, row, 1, "|", 0x1F);
    std::string bars = "\x1b[H\x1b[0;44m\x1b[J\x1b[97m";
    // CR LF takes the cursor to column 1 of the next row; the last row needs none. The lead-in of
    // 18 bytes, 25 bars and 24 pairs of CR LF make 91 bytes.
    for (int row = 1; row <= kScreenHeight; ++row) bars += row < kScreenHeight ? "|\r\n" : "|";
    struct Case {
        const char* name;
        const Frame& from;
        const Frame& to;
        std::string byHand;
    };
    const Case cases[] = {
        {"text to blank", text, blank, "\x1b[H\x1b[0;44m\x1b[J"},
        {"text to the bars alone", barredText, barred, bars},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Session handDrawn(RenderOptions{});
        handDrawn.render(test.from);
        handDrawn.last = test.to;
        handDrawn.terminal.feed(test.byHand);
        EXPECT_TRUE(shows(handDrawn.terminal, test.to, handDrawn.outside));
        testing::LowerBoundState state;
        testing::byteLowerBound(nullptr, test.from, state);
        const std::size_t bound = testing::byteLowerBound(&test.from, test.to, state);
        EXPECT_LE(bound, test.byHand.size());
        // The ED, and the bars again (a byte each) but for the ED's own row.
        EXPECT_GE(bound, test.byHand.size() > 20 ? 3u + 24u : 3u);
    }
}

// A row of letters alternating red and yellow: an output the renderer does not write (the reds with moves
// over the yellows, then the yellows) shows it too, and the bound stays below both.
TEST(RenderEconomy, TheLowerBoundStaysBelowAnOutputOfAnotherStrategy) {
    const Frame blank = clearedFrame(0x07);
    Frame striped = blank;
    // Odd columns are red and even ones yellow, so drawing from left to right changes colour at
    // every column, while two passes change it once.
    for (int column = 1; column <= kScreenWidth; ++column)
        at(striped, 1, column) = Cell{static_cast<std::uint8_t>('a' + column % 26),
                                      static_cast<CellAttribute>(column % 2 == 1 ? 0x04 : 0x0E)};
    std::string byHand = "\x1b[H\x1b[31;40m";
    // Writes a red letter and steps over the yellow one with "\x1b[C". These letters must follow
    // the same column % 26 as the frame above, or the comparison of the screens fails.
    for (int column = 1; column <= kScreenWidth; column += 2)
        byHand += std::string(column > 1 ? "\x1b[C" : "") + static_cast<char>('a' + column % 26);
    // Back to column 1 and one step right, onto the first yellow letter. Only the foreground
    // changes, as both colours share the black background.
    byHand += "\r\x1b[C\x1b[93m";
    for (int column = 2; column <= kScreenWidth; column += 2)
        byHand += std::string(column > 2 ? "\x1b[C" : "") + static_cast<char>('a' + column % 26);

    Session session(RenderOptions{});
    session.render(blank);
    Session handDrawn(RenderOptions{});
    handDrawn.render(blank);
    handDrawn.terminal.feed(byHand);
    EXPECT_TRUE(shows(handDrawn.terminal, striped, handDrawn.outside));
    const std::string ours = session.render(striped);
    EXPECT_TRUE(shows(session.terminal, striped, session.outside));

    testing::LowerBoundState state;
    testing::byteLowerBound(nullptr, blank, state);
    const std::size_t bound = testing::byteLowerBound(&blank, striped, state);
    // The hand-made output comes to 334 bytes. A bound that assumed the renderer's own order of
    // drawing could go over it, which is what this comparison would show.
    EXPECT_LE(bound, byHand.size());
    EXPECT_LE(bound, ours.size());
    ::testing::Test::RecordProperty(
        "bytes ours/by hand/lower bound",
        std::to_string(ours.size()) + "/" + std::to_string(byHand.size()) + "/" + std::to_string(bound));
    // Each letter's byte and at least a byte to reach all but one of them.
    EXPECT_GE(bound, 80u + 79u);
}

// Runs of one cell on a row drawn over a blank screen, to a terminal that repeats: the run goes as the
// glyph and one REP exactly where that is fewer bytes than writing it, and the terminal shows the frame.
TEST(RenderRepeat, ARunOfOneGlyphGoesAsOneRepeatWhereThatIsShorter) {
    struct Case {
        const char* name;
        std::string cells;  // code page 437, from column 3 of row 2
        CellAttribute attribute;
        const char* repeat;  // the REP the output holds, or none
    };
    // A run of n costs one glyph plus "\x1b[" n - 1 "b", and the box glyphs are 3 bytes in UTF-8.
    // Two of them tie at 6 bytes, so they are written out; three give 3 + 4 = 7 against 9. Five
    // letters tie at 5, and six give 5 against 6. The 78 box pieces fall from 234 bytes to 8.
    const Case cases[] = {
        {"a box line of 78", std::string(78, '\xCD'), 0x03, "\x1b[77b"},
        {"two box glyphs: CSI b is no shorter than the glyph", std::string(2, '\xCD'), 0x03, nullptr},
        {"three box glyphs", std::string(3, '\xCD'), 0x03, "\x1b[2b"},
        {"five letters: as long either way", std::string(5, 'a'), 0x07, nullptr},
        {"six letters", std::string(6, 'a'), 0x07, "\x1b[5b"},
        {"a run to the last column", std::string(10, 'x') + std::string(68, '\xC4'), 0x1E, "\x1b[67b"},
        {"one glyph in another colour splits the run",
         std::string(4, '\xCD') + "\xCD" + std::string(4, '\xCD'), 0x03, "\x1b[3b"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Frame blank = clearedFrame(0x07);
        Frame frame = blank;
        put(frame, 2, 3, test.cells, test.attribute);
        // Column 7 is the fifth of the nine glyphs that start at column 3. Its new colour leaves
        // four on either side, so each side repeats 3 times and no repeat may cross the middle.
        if (std::string_view(test.name).starts_with("one glyph")) at(frame, 2, 7).attribute = 0x0E;
        for (const bool repeat : {false, true}) {
            Session session(RenderOptions{.repeat = repeat});
            session.render(blank);
            const std::string out = session.render(frame);
            EXPECT_TRUE(shows(session.terminal, frame, session.outside)) << (repeat ? "with REP" : "without");
            if (!repeat || !test.repeat) {
                // Searching for a plain 'b' works because the test texts contain only 'a', 'x' and
                // box glyphs; the letter can then only be the end of a REP.
                EXPECT_EQ(out.find('b'), std::string::npos) << "a REP where none is shorter";
                continue;
            }
            EXPECT_NE(out.find(test.repeat), std::string::npos) << "no " << test.repeat;
            Session plain(RenderOptions{});
            plain.render(blank);
            // The same change drawn by a session without REP must be strictly longer, so a repeat
            // that merely ties does not pass.
            EXPECT_LT(out.size(), plain.render(frame).size());
        }
    }
}

}  // namespace
}  // namespace brumeda::terminal

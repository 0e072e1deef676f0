// What a display that draws the grid itself must do next, step by step: the screen's revision, the rows
// that changed, the notice when the window is too small and the screen when it fits again, a report over
// the last screen, the last drawing at the end; and for a display that diffs whole frames with its cursor
// hidden (a terminal), the frame it shows handed with the one to show, clears included.
#include "host/shown_screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/tests/console_fixture.hpp"

namespace brumeda::host {
namespace {

using console::testing::ConsoleUnderTest;
using Kind = ShownScreen::Next::Kind;

constexpr WindowSize kWide{80, 25}, kNarrow{60, 25};

// One step: what the program does to the screen, then what the display asks, and what it must do.
struct Step {
    const char* name;
    std::function<void(console::TextScreen&, ShownScreen&)> program;
    enum class Ask { Next, Last, LastAtLogical } ask;
    WindowSize window;
    Kind kind;
    std::uint32_t rows;  // the mask of rows to write, for Rows
    bool cursorChanged;
};

void nothing(console::TextScreen&, ShownScreen&) {}
void printAt(console::TextScreen& screen, int row, int column, std::string_view text) {
    screen.locate(row, column);
    screen.print(text, false);
}

void run(const std::vector<Step>& steps) {
    ConsoleUnderTest t;
    ShownScreen shown;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.program(t.screen(), shown);
        const ShownScreen::Next next =
            step.ask == Step::Ask::Next
                ? shown.next(&t.screen(), step.window)
                : shown.last(&t.screen(), step.ask == Step::Ask::LastAtLogical, step.window);
        EXPECT_EQ(next.kind, step.kind);
        if (next.kind == Kind::Rows) {
            EXPECT_EQ(next.rows.mask(), step.rows);
            EXPECT_EQ(next.cursorChanged, step.cursorChanged);
            ASSERT_NE(next.grid, nullptr);
            EXPECT_EQ(shown.lastGrid(), next.grid);
        }
        EXPECT_EQ(shown.unseen(),
                  next.kind == Kind::Notice || (next.kind == Kind::Nothing && shown.unseen()));
    }
}

constexpr std::uint32_t kAllRows = (1u << 25) - 1;
using Ask = Step::Ask;

TEST(ShownScreen, TheScreenItsChangesAndNothingWhenNothingIsNew) {
    run({
        {"untouched: the display is left as it was", nothing, Ask::Next, kWide, Kind::Nothing, 0, false},
        {"the first drawing is whole", [](auto& s, auto&) { printAt(s, 3, 1, "hola"); }, Ask::Next, kWide,
         Kind::Rows, kAllRows, true},
        {"the same revision again", nothing, Ask::Next, kWide, Kind::Nothing, 0, false},
        {"one row changed", [](auto& s, auto&) { printAt(s, 10, 5, "x"); }, Ask::Next, kWide, Kind::Rows,
         1u << 9, true},
        {"the cursor alone", [](auto& s, auto&) { s.locate(1, 1); }, Ask::Next, kWide, Kind::Rows, 0, true},
        {"the display's content lost", [](auto&, auto& d) { d.forget(); }, Ask::Next, kWide, Kind::Rows,
         kAllRows, true},
    });
}

TEST(ShownScreen, TheNoticeStandsInWhileTheWindowIsTooSmall) {
    run({
        {"a line to column 70", [](auto& s, auto&) { printAt(s, 1, 60, "abcdefghijk"); }, Ask::Next, kWide,
         Kind::Rows, kAllRows, true},
        {"the window narrowed", nothing, Ask::Next, kNarrow, Kind::Notice, 0, false},
        {"nothing new: the notice stays", nothing, Ask::Next, kNarrow, Kind::Nothing, 0, false},
        {"a change that still does not fit needs the same: the notice stays",
         [](auto& s, auto&) {
             printAt(s, 1, 1, "y");
             s.locate(1, 71);
         },
         Ask::Next, kNarrow, Kind::Nothing, 0, false},
        {"another narrow size: the notice says so", nothing, Ask::Next, WindowSize{61, 25}, Kind::Notice, 0,
         false},
        {"wide again: the screen whole", nothing, Ask::Next, kWide, Kind::Rows, kAllRows, true},
        {"a window that does not say fits", nothing, Ask::Next, WindowSize{}, Kind::Rows, 0, false},
    });
}

TEST(ShownScreen, AReportIsWrittenOverTheLastScreenWhateverTheWindow) {
    run({
        {"a screen", [](auto& s, auto&) { printAt(s, 1, 1, "pantalla"); }, Ask::Next, kWide, Kind::Rows,
         kAllRows, true},
        {"a report over it from its cursor, in a window too small for the screen: only its row",
         [](auto& s, auto& d) {
             d.writeReport("Error\r\n", &s, {1, 1});
         },
         Ask::Next, kNarrow, Kind::Rows, 1u, true},
        {"the screen changes under it: the report stays", [](auto& s, auto&) { printAt(s, 5, 1, "z"); },
         Ask::Next, kWide, Kind::Rows, 0, false},
        {"the end: the report, with its cursor shown", nothing, Ask::Last, kWide, Kind::Rows, 0, true},
    });
}

TEST(ShownScreen, TheLastDrawingAtTheEnd) {
    run({
        {"a screen with the cursor at 1,9", [](auto& s, auto&) { printAt(s, 1, 1, "pantalla"); }, Ask::Next,
         kWide, Kind::Rows, kAllRows, true},
        {"moved, but the end keeps the cursor where it was drawn", [](auto& s, auto&) { s.locate(20, 1); },
         Ask::Last, kWide, Kind::Rows, 0, true},
        {"at the logical one", nothing, Ask::LastAtLogical, kWide, Kind::Rows, 0, true},
    });
    ConsoleUnderTest t;
    ShownScreen shown;
    EXPECT_EQ(shown.last(&t.screen(), true, kWide).kind, Kind::Nothing) << "a screen never drawn on";
    EXPECT_EQ(shown.last(nullptr, true, kWide).kind, Kind::Nothing) << "no screen at all";
}

TEST(ShownScreen, AReportOnAScreenNeverDrawnOnStartsFromAnEmptyGrid) {
    ConsoleUnderTest t;
    ShownScreen shown;
    shown.writeReport("Fallo", &t.screen(), {4, 7});
    const ShownScreen::Next next = shown.next(&t.screen(), kWide);
    ASSERT_EQ(next.kind, Kind::Rows);
    EXPECT_EQ((*next.grid)[3 * 80 + 6].character, 'F');
    EXPECT_EQ(next.cursor.row, 4);
    EXPECT_EQ(next.cursor.column, 12);
    EXPECT_FALSE(next.cursorShown);
}

// A display that diffs whole frames and keeps its cursor hidden until the end: each Rows hands the frame to
// show and the one shown (none while the display shows nothing of the grid), with the last clear.
struct FrameStep {
    const char* name;
    std::function<void(console::TextScreen&, ShownScreen&)> program;
    Step::Ask ask;
    WindowSize window;
    Kind kind;
    bool fromShown;  // for Rows: drawn from the frame shown, not from nothing
};

TEST(ShownScreen, ADisplayThatDiffsWholeFramesIsHandedTheFrameItShows) {
    const WindowSize k72{72, 25};
    const std::vector<FrameStep> steps = {
        {"a screen cleared in blue",
         [](auto& s, auto&) {
             s.setColour(std::nullopt, 1);
             s.clear();
         },
         Ask::Next, kWide, Kind::Rows, false},
        {"cleared again, the same cells: the clear still reaches the display",
         [](auto& s, auto&) { s.clear(); }, Ask::Next, kWide, Kind::Rows, true},
        {"cleared in black",
         [](auto& s, auto&) {
             s.setColour(std::nullopt, 0);
             s.clear();
         },
         Ask::Next, kWide, Kind::Rows, true},
        {"a line to column 70", [](auto& s, auto&) { printAt(s, 1, 60, "abcdefghijk"); }, Ask::Next, kWide,
         Kind::Rows, true},
        {"narrowed: the notice", nothing, Ask::Next, kNarrow, Kind::Notice, false},
        {"wide again: drawn from nothing", nothing, Ask::Next, kWide, Kind::Rows, false},
        {"content lost", [](auto&, auto& d) { d.forget(); }, Ask::Next, kWide, Kind::Rows, false},
        {"the cursor at column 78, the end leaving it where the drawing did: it needs no room",
         [](auto& s, auto&) { s.locate(2, 78); }, Ask::Last, k72, Kind::Rows, true},
        {"the end putting it at the logical one: the window lacks that column", nothing, Ask::LastAtLogical,
         k72, Kind::Notice, false},
    };
    ConsoleUnderTest t;
    ShownScreen shown(ProgramCursor::HiddenUntilTheEnd);
    std::optional<Frame> drawn;
    for (const FrameStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.program(t.screen(), shown);
        const ShownScreen::Next next =
            step.ask == Ask::Next ? shown.next(&t.screen(), step.window)
                                  : shown.last(&t.screen(), step.ask == Ask::LastAtLogical, step.window);
        ASSERT_EQ(next.kind, step.kind);
        if (next.kind != Kind::Rows) continue;
        ASSERT_NE(next.frame, nullptr);
        EXPECT_EQ(next.grid, &next.frame->cells);
        EXPECT_TRUE(next.frame->cells == t.screen().grid());
        EXPECT_EQ(next.frame->clearCount, t.screen().clearCount());
        EXPECT_EQ(next.frame->clearAttribute, t.screen().clearAttribute());
        EXPECT_EQ(next.frame->cursorShown, step.ask == Ask::LastAtLogical);
        EXPECT_EQ(next.before != nullptr, step.fromShown);
        if (next.before && drawn) {
            EXPECT_TRUE(next.before->cells == drawn->cells);
            EXPECT_EQ(next.before->clearCount, drawn->clearCount);
            EXPECT_NE(next.before, next.frame);
        }
        drawn = *next.frame;
    }
}

// The end's cursor counts for the window's fit where the display shows it: always for a display showing
// the program's cursor, only at the logical one for one that keeps it hidden.
TEST(ShownScreen, TheCursorAtTheEndCountsWhereItShows) {
    struct Case {
        ProgramCursor cursor;
        bool atLogical;
        Kind kind;
    };
    const Case cases[] = {
        {ProgramCursor::Shown, false, Kind::Notice},
        {ProgramCursor::Shown, true, Kind::Notice},
        {ProgramCursor::HiddenUntilTheEnd, false, Kind::Rows},
        {ProgramCursor::HiddenUntilTheEnd, true, Kind::Notice},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.cursor == ProgramCursor::Shown ? "shown" : "hidden") +
                     (test.atLogical ? ", at the logical one" : ""));
        ConsoleUnderTest t;
        ShownScreen shown(test.cursor);
        printAt(t.screen(), 1, 1, "hola");
        t.screen().locate(2, 78);
        ASSERT_EQ(shown.next(&t.screen(), WindowSize{72, 25}).kind, Kind::Rows);
        EXPECT_EQ(shown.last(&t.screen(), test.atLogical, WindowSize{72, 25}).kind, test.kind);
    }
}

// A display that writes a report by its own means (a terminal, as text) starts it at the cursor of what it
// last showed, the screen the notice stands in for too, and draws nothing after it.
TEST(ShownScreen, TextWrittenOverTheDisplayEndsItsDrawing) {
    ConsoleUnderTest t;
    ShownScreen shown(ProgramCursor::HiddenUntilTheEnd);
    printAt(t.screen(), 1, 60, "abcdefghijk");
    ASSERT_EQ(shown.next(&t.screen(), kNarrow).kind, Kind::Notice);
    t.screen().locate(5, 9);
    EXPECT_EQ(shown.next(&t.screen(), kNarrow).kind, Kind::Nothing) << "the same notice";
    EXPECT_EQ(shown.lastCursor().row, 5);
    EXPECT_EQ(shown.lastCursor().column, 9);
    EXPECT_FALSE(shown.reportWritten());
    EXPECT_TRUE(shown.unseen());
    shown.textWrittenOver();
    EXPECT_TRUE(shown.reportWritten());
    EXPECT_FALSE(shown.unseen()) << "the report is seen over the notice";
    printAt(t.screen(), 3, 1, "z");
    EXPECT_EQ(shown.next(&t.screen(), kWide).kind, Kind::Nothing);
    EXPECT_EQ(shown.last(&t.screen(), true, kWide).kind, Kind::Nothing);
}

}  // namespace
}  // namespace brumeda::host

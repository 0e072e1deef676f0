// How the reader moves: one table of runs on the scripted platform, each a list of keystrokes with the
// moment they arrive and the screens entered in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "magazine/screens.hpp"
#include "magazine/tests/magazine_fixture.hpp"
#include "magazine/tests/navigation_scenarios.hpp"

namespace brumeda::magazine {
namespace {

using namespace scripted::keys;
using namespace console::scan;
using scripted::Arrival;
using testing::MagazineUnderTest;
using testing::RunEnd;
using testing::Scenario;
using testing::Step;
using S = ScreenId;

// Where a named point of a screen's script stands, for scheduling an arrival there.
console::StatementLocation pointOf(ScreenId screen, ScriptPoint point) {
    // A missing point is recorded as a failure but does not stop the caller: `ADD_FAILURE` returns
    // nothing, so `value_or(0)` supplies statement 0, the script's entry, and the run still gets a
    // valid location.
    const std::optional<std::size_t> statement = scriptFor(screen).statementAt(point);
    if (!statement) ADD_FAILURE() << "screen " << int(screenNumber(screen)) << " has no point " << int(point);
    return locationOf(screen, statement.value_or(0));
}

TEST(Navigation, Scenarios) {
    // Each scenario gets a magazine of its own, so neither screens nor pending arrivals carry over
    // to the next one.
    for (const Scenario& scenario : testing::navigationScenarios()) {
        MagazineUnderTest magazine;
        for (const Step& step : scenario.steps) {
            // All arrivals are scheduled before `run()`. An idle step needs no place in a script;
            // the others are tied to a named point of a screen and to a visit of it.
            if (step.whenIdle)
                magazine.platform.whenIdle(step.arrival);
            else
                magazine.platform.atStatement(pointOf(step.screen, step.point), step.arrival, step.visit);
        }
        const RunEnd end = magazine.run();
        // These are expectations, not assertions, so one failing scenario does not hide the rest,
        // and its name tells which run went wrong.
        EXPECT_EQ(magazine.screens, scenario.screens) << scenario.name;
        EXPECT_EQ(end, scenario.end) << scenario.name;
        // The exit status is compared only when the run ended by the program's own exit.
        if (end == RunEnd::ProgramExit) {
            EXPECT_EQ(magazine.exitStatus, 0) << scenario.name;
        }
    }
}

// The scenarios' moments stay where their names say when a script is reordered.
TEST(Navigation, NamedPointsStandWhereTheirNamesSay) {
    for (ScreenId screen : ReadingOrder) {
        const ScreenScript& script = scriptFor(screen);
        const std::string where = "screen " + std::to_string(screenNumber(screen));
        EXPECT_EQ(script.statementAt(ScriptPoint::Entry), 0u) << where;
        // Statements count from 1, which leaves 0 for the moment before the first. In a script of
        // 12 statements Entry is 0, LastDrawing 12 and Ending 13.
        EXPECT_EQ(script.statementAt(ScriptPoint::LastDrawing), script.statements.size()) << where;
        EXPECT_EQ(script.statementAt(ScriptPoint::Ending), script.statements.size() + 1) << where;
        // A statement by its index, which counts from 1.
        auto statement = [&](std::size_t index) { return script.statements[index - 1]; };

        const bool framed = screen != S::Title && screen != S::Farewell;
        const std::optional<std::size_t> header = script.statementAt(ScriptPoint::AfterHeader);
        // Asserted rather than expected, which ends the whole test at the first screen that fails.
        ASSERT_EQ(header.has_value(), framed) << where;
        if (header) {
            EXPECT_EQ(statement(*header).kind, StatementKind::Print) << where;
            // AfterHeader names the print itself, so the locate that puts it on row 3 is one
            // statement earlier.
            const Statement row3 = statement(*header - 1);
            EXPECT_EQ(row3.kind, StatementKind::Locate) << where;
            EXPECT_EQ(row3.first, 3) << where;
        }
        const std::optional<std::size_t> body = script.statementAt(ScriptPoint::Body);
        // The main menu has a header but no body point, so asking `pointOf` for its Body would
        // record a failure.
        ASSERT_EQ(body.has_value(), framed && screen != S::MainMenu) << where;
        if (body) {
            const Statement first = statement(*body);
            EXPECT_EQ(first.kind, StatementKind::Locate) << where;
            EXPECT_EQ(first.first, 6) << where;
            EXPECT_EQ(first.second, 1) << where;
        }
    }
}

TEST(Navigation, RedirectedInputIsReadForKeysAndItsEndEndsTheProgram) {
    // The key at the title opens the menu, the first Escape read from the input leads to chapter 1
    // page 1 and the second to page 2. The next read meets the end of the input, and the program
    // exits with 0 after four screens.
    MagazineUnderTest magazine({.standardInputIsConsole = false, .standardInput = "\x1B\x1B"});
    magazine.platform.whenIdle(Arrival{tap(kA)});  // the title's wait watches the keyboard itself
    EXPECT_EQ(magazine.run(), RunEnd::ProgramExit);
    EXPECT_EQ(magazine.exitStatus, 0);
    EXPECT_EQ(magazine.screens,
              (std::vector<ScreenId>{S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2}));

    // With no input to read, the program ends at the menu, one screen after the title.
    MagazineUnderTest empty({.standardInputIsConsole = false});
    empty.platform.whenIdle(Arrival{tap(kA)});
    EXPECT_EQ(empty.run(), RunEnd::ProgramExit);
    EXPECT_EQ(empty.screens, (std::vector<ScreenId>{S::Title, S::MainMenu}));
}

TEST(Navigation, WithoutAKeyboardTheTitleGoesOnAndTheFarewellTakesItsTime) {
    // No arrival is scheduled: the title must give way by itself, and the two Escapes then lead
    // through the same screens as with a keyboard.
    MagazineUnderTest magazine(
        {.standardInputIsConsole = false, .keyboard = false, .standardInput = "\x1B\x1B"});
    EXPECT_EQ(magazine.run(), RunEnd::ProgramExit);
    EXPECT_EQ(magazine.screens,
              (std::vector<ScreenId>{S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2}));
}

// A jump abandons the script where it stands: the rest of the page is never drawn.
TEST(Navigation, AJumpLeavesTheRestOfThePageUndrawn) {
    struct Snapshot : MagazineUnderTest {
        void entered(ScreenId screen) override {
            MagazineUnderTest::entered(screen);
            // The menu is entered twice. Its first entry is only the second screen of the run, so
            // the size test skips it and keeps the return from page 2. The grid is copied at that
            // moment, while it still shows the abandoned page, because the menu is drawn over it
            // afterwards.
            if (screen == S::MainMenu && screens.size() > 2) grid = console->screen().grid();
        }
        console::Grid grid{};
    } magazine;
    // The body point is the locate of a page's first body row.
    magazine.platform.whenIdle(Arrival{tap(kA)});
    // The first F1 opens chapter 1 from the menu, the second turns to its page 2, where the F2
    // below is waiting.
    magazine.platform.whenIdle(Arrival{tap(kF1)});
    magazine.platform.whenIdle(Arrival{tap(kF1)});
    magazine.platform.atStatement(pointOf(S::Chapter1Page2, ScriptPoint::Body), Arrival{tap(kF2)});
    magazine.run();
    ASSERT_EQ(magazine.screens.back(), S::MainMenu);
    auto character = [&](int row, int column) {
        // Rows and columns count from 1 in a grid stored row by row, 80 cells each: row 4, column
        // 75 is cell 3 * 80 + 74 = 314.
        return magazine.grid[(row - 1) * 80 + column - 1].character;
    };
    EXPECT_EQ(character(5, 1), 0xBA);  // drawn before the jump
    EXPECT_EQ(character(4, 75), '2');
    // The body starts with a locate to row 6, column 1, and F2 arrives at that statement, so
    // nothing from there on may have been drawn.
    for (int row = 6; row <= 23; ++row) EXPECT_EQ(character(row, 1), ' ') << "row " << row;
}

TEST(Navigation, TheFarewellLeavesTheCursorAtRow19) {
    MagazineUnderTest magazine;
    magazine.platform.whenIdle(Arrival{tap(kA)});
    // F5 leaves the menu for the farewell, after which the program ends by itself.
    magazine.platform.whenIdle(Arrival{tap(kF5)});
    magazine.platform.whenIdle(Arrival{{}, 91});
    EXPECT_EQ(magazine.run(), RunEnd::ProgramExit);
    // Read after `run()` has returned, so this is the position the program leaves behind.
    EXPECT_EQ(magazine.console->screen().cursorRow(), 19);
    EXPECT_EQ(magazine.console->screen().cursorColumn(), 1);
    EXPECT_TRUE(magazine.platform.exitCursorAtLogical());
}

}  // namespace
}  // namespace brumeda::magazine

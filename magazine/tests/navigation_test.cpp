// How the reader moves: one table of runs on the scripted platform, each a list of keystrokes with the
// moment they arrive and the screens entered in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "magazine/tests/magazine_fixture.hpp"

namespace brumeda::magazine {
namespace {

using namespace scripted::keys;
using namespace console::scan;
using scripted::Arrival;
using testing::MagazineUnderTest;
using testing::RunEnd;
using S = ScreenId;

// One arrival and its moment: while the program waits for the reader (at a wait or an idle key loop), or
// at the event check after a given statement of a screen's script.
struct Step {
    bool whenIdle = true;
    ScreenId screen = S::Title;
    std::size_t statement = 0;
    Arrival arrival;
    int occurrence = 1;  // which visit of the screen
};

Step idle(std::vector<std::uint8_t> bytes) { return Step{true, S::Title, 0, Arrival{std::move(bytes)}}; }
Step ticks(std::uint32_t count) { return Step{true, S::Title, 0, Arrival{{}, count}}; }
Step during(ScreenId screen, std::size_t statement, std::vector<std::uint8_t> bytes, int visit = 1) {
    return Step{false, screen, statement, Arrival{std::move(bytes)}, visit};
}
std::vector<Step> repeated(std::size_t times, const Step& step) { return std::vector<Step>(times, step); }

const std::vector<std::uint8_t> kEsc = tap(kEscape), kLetter = tap(kA), kF1Key = tap(kF1), kF2Key = tap(kF2),
                                kF3Key = tap(kF3), kF4Key = tap(kF4), kF5Key = tap(kF5);

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    std::vector<ScreenId> screens;
    RunEnd end = RunEnd::NothingMoreScheduled;
};

std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<ScreenId> allScreens() { return {ReadingOrder.begin(), ReadingOrder.end()}; }

std::vector<Scenario> scenarios() {
    std::vector<ScreenId> walkThenAgain = allScreens();
    walkThenAgain.push_back(S::Farewell);
    return {
        {"escape at the title falls through the menu before it arms anything",
         {idle(kEsc), idle(kF4Key), idle(kF5Key), idle(kF3Key), idle(kF1Key), idle(kF3Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::MainMenu}},
        {"a function key at the title only ends the wait",
         {idle(kF1Key), idle(kF1Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1}},
        {"shift alone ends the title's wait and buffers nothing",
         {idle(tap(kLeftShift)), idle(kF2Key)},
         {S::Title, S::MainMenu, S::Chapter2Page1}},
        {"a key typed before the title's wait does not end it and is read by the menu",
         {during(S::Title, 5, kLetter), idle(kF2Key), idle(kF2Key)},
         {S::Title, S::MainMenu, S::Chapter2Page1}},
        {"escapes typed ahead are used up one per screen",
         {idle(join({kEsc, kEsc, kEsc}))},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page3}},
        {"escape walks the whole issue and the farewell ends after 91 ticks",
         concat({{idle(kEsc)}, repeated(19, idle(kEsc)), {ticks(91)}}),
         allScreens(), RunEnd::ProgramExit},
        {"the farewell does not end after 90 ticks",
         concat({{idle(kEsc)}, repeated(19, idle(kEsc)), {ticks(90)}}),
         allScreens()},
        {"escape on the menu opens chapter 1",
         {idle(kLetter), idle(kEsc)},
         {S::Title, S::MainMenu, S::Chapter1Page1}},
        {"F5 on the menu opens the farewell, which ends by itself",
         {idle(kLetter), idle(kF5Key), ticks(91)},
         {S::Title, S::MainMenu, S::Farewell}, RunEnd::ProgramExit},
        {"menu keys open their chapters",
         {idle(kLetter), idle(kF4Key), idle(kF2Key), idle(kF3Key), idle(kF2Key), idle(kF2Key)},
         {S::Title, S::MainMenu, S::Chapter4Page1, S::MainMenu, S::Chapter3Page1, S::MainMenu, S::Chapter2Page1}},
        {"F1 twice on chapter 1 page 1 shows page 2 twice",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), during(S::Chapter1Page2, 20, kF1Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page2}},
        {"F2 while page 2 is drawn uses page 1's binding: the menu",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), during(S::Chapter1Page2, 20, kF2Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::MainMenu}},
        {"F1 on a last page reached with F1 is remembered until the menu arms it",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF3Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page3, S::Chapter1Page4,
          S::MainMenu, S::Chapter1Page4}},
        {"... or until the previous page arms it",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF2Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page3, S::Chapter1Page4,
          S::Chapter1Page3, S::Chapter1Page4}},
        {"... or until the next chapter's first page arms it",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kF1Key), idle(kEsc)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page3, S::Chapter1Page4,
          S::Chapter2Page1, S::Chapter1Page4}},
        {"F1 on a last page reached with escape draws it again, then is remembered",
         {idle(kLetter), idle(kEsc), idle(kEsc), idle(kEsc), idle(kEsc), idle(kF1Key), idle(kF1Key), idle(kF3Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page3, S::Chapter1Page4,
          S::Chapter1Page4, S::MainMenu, S::Chapter1Page4}},
        {"escape on each chapter's last page opens the next chapter",
         concat({{idle(kLetter), idle(kF2Key), idle(kEsc), idle(kEsc), idle(kEsc)}}),
         {S::Title, S::MainMenu, S::Chapter2Page1, S::Chapter2Page2, S::Chapter2Page3, S::Chapter3Page1}},
        {"a second F4 is remembered and taken on from the fresh menu",
         {idle(kLetter), idle(kF4Key), idle(kF4Key), idle(kF2Key)},
         {S::Title, S::MainMenu, S::Chapter4Page1, S::MainMenu, S::Chapter4Page1}},
        {"a second F3 on chapter 3 is dispatched when page 2 arms F3",
         {idle(kLetter), idle(kF3Key), idle(kF3Key), idle(kF1Key)},
         {S::Title, S::MainMenu, S::Chapter3Page1, S::Chapter3Page2, S::Chapter3Page1}},
        {"F3 on a first page opened from the menu keeps the menu's binding",
         {idle(kLetter), idle(kF1Key), idle(kF3Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter3Page1}},
        {"F3 on a first page reached from page 2 opens the menu",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), idle(kF2Key), idle(kF3Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page1, S::MainMenu}},
        {"F4 and F5 on a page keep the menu's bindings",
         {idle(kLetter), idle(kF1Key), idle(kF4Key), idle(kF5Key), ticks(91)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter4Page1, S::Farewell}, RunEnd::ProgramExit},
        {"a key pressed while the menu is drawn acts with the old bindings",
         {idle(kLetter), idle(kF2Key), idle(kF1Key), idle(kF3Key), during(S::MainMenu, 30, kF1Key, 2)},
         {S::Title, S::MainMenu, S::Chapter2Page1, S::Chapter2Page2, S::MainMenu, S::Chapter2Page3}},
        {"two presses between two checks: the lower key first, the other on entering its target",
         {idle(kLetter), idle(join({kF2Key, kF1Key}))},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter2Page1}},
        {"escape and a trapped key together: escape falls through, the key is taken on entering",
         {idle(kLetter), idle(kF1Key), idle(join({kEsc, kF1Key}))},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page2}},
        {"modified function keys count as the key",
         {idle(kLetter), idle(tapWith(kLeftShift, kF1)), idle(tapWith(kCtrl, kF2)), idle(tapWith(kAlt, kF3))},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::MainMenu, S::Chapter3Page1}},
        {"F1 during the farewell opens chapter 1 and the program goes on",
         {idle(kLetter), idle(kF5Key), idle(kF1Key)},
         {S::Title, S::MainMenu, S::Farewell, S::Chapter1Page1}},
        {"the stopped F5 on the farewell ends the program",
         {idle(kLetter), idle(kF5Key), idle(kF5Key)},
         {S::Title, S::MainMenu, S::Farewell}, RunEnd::ProgramExit},
        {"escape on the farewell ends the program",
         {idle(kLetter), idle(kF5Key), idle(kEsc)},
         {S::Title, S::MainMenu, S::Farewell}, RunEnd::ProgramExit},
        {"shift alone on the farewell ends the program",
         {idle(kLetter), idle(kF5Key), idle(tap(kRightShift))},
         {S::Title, S::MainMenu, S::Farewell}, RunEnd::ProgramExit},
        {"a letter on the farewell ends the program",
         {idle(kLetter), idle(kF5Key), idle(kLetter)},
         {S::Title, S::MainMenu, S::Farewell}, RunEnd::ProgramExit},
        {"F5 on the farewell reached with escape draws it again",
         concat({{idle(kLetter), idle(kEsc)}, repeated(19, idle(kEsc)), {idle(kF5Key), ticks(91)}}),
         walkThenAgain, RunEnd::ProgramExit},
        {"a pause holds the page; a trapped key pressed meanwhile is dispatched after it",
         {idle(kLetter), idle(kF1Key), idle(tapWith(kCtrl, kNumLock)), idle(kF1Key), idle(tap(kSpace))},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2}},
        {"ctrl+c and ctrl+break change nothing",
         {idle(kLetter), idle(tapWith(kCtrl, kC)), idle(tapWith(kCtrl, kScrollLock)), idle(kF1Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1}},
    };
}

TEST(Navigation, Scenarios) {
    for (const Scenario& scenario : scenarios()) {
        MagazineUnderTest magazine;
        for (const Step& step : scenario.steps) {
            if (step.whenIdle)
                magazine.platform.whenIdle(step.arrival);
            else
                magazine.platform.atStatement(locationOf(step.screen, step.statement), step.arrival, step.occurrence);
        }
        const RunEnd end = magazine.run();
        EXPECT_EQ(magazine.screens, scenario.screens) << scenario.name;
        EXPECT_EQ(end, scenario.end) << scenario.name;
        if (end == RunEnd::ProgramExit) {
            EXPECT_EQ(magazine.exitStatus, 0) << scenario.name;
        }
    }
}

TEST(Navigation, RedirectedInputIsReadForKeysAndItsEndEndsTheProgram) {
    MagazineUnderTest magazine({.standardInputIsConsole = false, .standardInput = "\x1B\x1B"});
    magazine.platform.whenIdle(Arrival{tap(kA)});  // the title's wait watches the keyboard itself
    EXPECT_EQ(magazine.run(), RunEnd::ProgramExit);
    EXPECT_EQ(magazine.exitStatus, 0);
    EXPECT_EQ(magazine.screens,
              (std::vector<ScreenId>{S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2}));

    MagazineUnderTest empty({.standardInputIsConsole = false});
    empty.platform.whenIdle(Arrival{tap(kA)});
    EXPECT_EQ(empty.run(), RunEnd::ProgramExit);
    EXPECT_EQ(empty.screens, (std::vector<ScreenId>{S::Title, S::MainMenu}));
}

TEST(Navigation, WithoutAKeyboardTheTitleGoesOnAndTheFarewellTakesItsTime) {
    MagazineUnderTest magazine({.standardInputIsConsole = false, .keyboard = false, .standardInput = "\x1B\x1B"});
    EXPECT_EQ(magazine.run(), RunEnd::ProgramExit);
    EXPECT_EQ(magazine.screens,
              (std::vector<ScreenId>{S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2}));
}

// A jump abandons the script where it stands: the rest of the page is never drawn.
TEST(Navigation, AJumpLeavesTheRestOfThePageUndrawn) {
    struct Snapshot : MagazineUnderTest {
        void entered(ScreenId screen) override {
            MagazineUnderTest::entered(screen);
            if (screen == S::MainMenu && screens.size() > 2) grid = console->screen().grid();
        }
        console::Grid grid{};
    } magazine;
    // Statement 20 of a page is the locate of its first body row.
    magazine.platform.whenIdle(Arrival{kLetter});
    magazine.platform.whenIdle(Arrival{kF1Key});
    magazine.platform.whenIdle(Arrival{kF1Key});
    magazine.platform.atStatement(locationOf(S::Chapter1Page2, 20), Arrival{kF2Key});
    magazine.run();
    ASSERT_EQ(magazine.screens.back(), S::MainMenu);
    auto character = [&](int row, int column) { return magazine.grid[(row - 1) * 80 + column - 1].character; };
    EXPECT_EQ(character(5, 1), 0xBA);   // drawn before the jump
    EXPECT_EQ(character(4, 75), '2');
    for (int row = 6; row <= 23; ++row) EXPECT_EQ(character(row, 1), ' ') << "row " << row;
}

TEST(Navigation, TheFarewellLeavesTheCursorAtRow19) {
    MagazineUnderTest magazine;
    magazine.platform.whenIdle(Arrival{tap(kA)});
    magazine.platform.whenIdle(Arrival{tap(kF5)});
    magazine.platform.whenIdle(Arrival{{}, 91});
    EXPECT_EQ(magazine.run(), RunEnd::ProgramExit);
    EXPECT_EQ(magazine.console->screen().cursorRow(), 19);
    EXPECT_EQ(magazine.console->screen().cursorColumn(), 1);
    EXPECT_TRUE(magazine.platform.exitCursorAtLogical());
}

}  // namespace
}  // namespace brumeda::magazine

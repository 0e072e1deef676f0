// The navigation scenarios as data: each a list of keystrokes (set-1 scan bytes) with the moment they
// arrive, named by what the program is doing rather than by a statement's index, and the screens
// entered in order. Any back end that can deliver keys at these moments can replay them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/scan_codes.hpp"
#include "magazine/screen_id.hpp"
#include "magazine/screen_script.hpp"
#include "magazine/tests/magazine_fixture.hpp"  // RunEnd
#include "scripted/scripted_platform.hpp"

namespace brumeda::magazine::testing {

// One arrival and its moment: while the program waits for the reader (at a wait or an idle key loop), or
// at the event check a named point of a screen's script stands for, on the given visit of that screen.
struct Step {
    // Selects between the two kinds of moment. When true, the arrival belongs to the program's
    // next wait for the reader, and the screen, point and visit below carry no meaning; when
    // false, those three together say when it comes.
    bool whenIdle = true;
    // For an idle step this is only a filler, so Title here does not tie the step to the title
    // screen.
    ScreenId screen = ScreenId::Title;
    ScriptPoint point = ScriptPoint::Entry;
    // Everything in one arrival comes at the same moment. Two keys joined in one step therefore
    // test something different from two steps with one key each, where the program can react in
    // between.
    scripted::Arrival arrival;  // set-1 scan bytes, then clock ticks
    // Counts from 1. The row that presses F1 while the menu is being drawn uses 2, because the
    // menu is first entered straight after the title, and the key has to come on the return from
    // Chapter2Page2.
    int visit = 1;
};

// The table below fills this by position, so the order of the members is part of its format:
// moving one means changing every row.
struct Scenario {
    // A name that starts with "..." continues the sentence of the row above it, so those rows have
    // to stay together and in order.
    std::string name;
    // Steps are listed in the order they are meant to arrive. Their number need not match the
    // number of screens, since one key may enter two screens and another none.
    std::vector<Step> steps;
    // Starts with the title and counts entries, not distinct screens: a page that is drawn again
    // appears twice in a row, as Chapter1Page2 does when F1 is pressed while it is being drawn.
    std::vector<ScreenId> screens;              // entered, in order
    // The default fits rows that simply stop once their keys are used up, so only a row that
    // expects the program to end has to name ProgramExit.
    RunEnd end = RunEnd::NothingMoreScheduled;  // how the run ends
};

namespace scenario_steps {

using namespace scripted::keys;
using namespace console::scan;

// The bytes are taken by value and moved into the step, so a row can pass the same const key list
// many times without changing it. No tick count is given here.
inline Step idle(std::vector<Code> bytes) { return Step{true, ScreenId::Title, {}, {std::move(bytes)}}; }
// An arrival with no bytes, so time passes without a key. The farewell rows use it on both sides
// of the limit: 91 ticks end the program, 90 leave it waiting.
inline Step ticks(std::uint32_t count) { return Step{true, ScreenId::Title, {}, {{}, count}}; }
// Places the keys at a point in a screen's script instead of at a wait, which is how a row presses
// a key while a page is still being drawn. Without a visit it means the first time that screen is
// entered.
inline Step during(ScreenId screen, ScriptPoint point, std::vector<Code> bytes, int visit = 1) {
    return Step{false, screen, point, {std::move(bytes)}, visit};
}
// Returns separate copies of the step, and an empty list when times is 0.
inline std::vector<Step> repeated(std::size_t times, const Step& step) {
    return std::vector<Step>(times, step);
}
// Joins parts in the order given. A single step has to be wrapped in braces to count as a part:
// one escape, 19 repeated and one tick step give 21 steps.
inline std::vector<Step> concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    // The elements of an initializer_list are const, so the steps are copied rather than moved; an
    // empty part adds nothing.
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace scenario_steps

// Builds the table anew on each call and hands it to the caller by value. The using lines stay
// inside the function so that the short names do not leak into files that include this header.
inline std::vector<Scenario> navigationScenarios() {
    using namespace scenario_steps;
    using S = ScreenId;
    using P = ScriptPoint;
    // The names end in Key because a local kF1 would hide the imported scan code, and its
    // initializer would then refer to itself.
    const std::vector<Code> kEsc = tap(kEscape), kLetter = tap(kA), kF1Key = tap(kF1), kF2Key = tap(kF2),
                            kF3Key = tap(kF3), kF4Key = tap(kF4), kF5Key = tap(kF5);
    // The expected screens for a walk by escape come from ReadingOrder, but the 19 repeats in the
    // rows are written by hand. The first escape enters both the menu and Chapter1Page1, and the
    // 19 others go one screen each up to the farewell, so a change in the number of pages must
    // change that count too.
    const std::vector<ScreenId> allScreens(ReadingOrder.begin(), ReadingOrder.end());
    // Copied before the extra entry is added, so allScreens stays a single walk for the rows that
    // end there.
    std::vector<ScreenId> walkThenAgain = allScreens;
    // F5 on a farewell reached by escape enters it a second time, whereas after F5 from the menu
    // the same key ends the program.
    walkThenAgain.push_back(S::Farewell);
    // To follow a row, take F1 on a last page: the letter enters the menu, four F1 presses lead to
    // Chapter1Page4, the fifth enters nothing and is kept, and F3 enters the menu, where the kept
    // F1 leads straight back to Chapter1Page4. That makes seven steps and eight screens.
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
         {during(S::Title, P::LastDrawing, kLetter), idle(kF2Key), idle(kF2Key)},
         {S::Title, S::MainMenu, S::Chapter2Page1}},
        {"escapes typed ahead are used up one per screen",
         {idle(join({kEsc, kEsc, kEsc}))},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page3}},
        {"escape walks the whole issue and the farewell ends after 91 ticks",
         concat({{idle(kEsc)}, repeated(19, idle(kEsc)), {ticks(91)}}), allScreens, RunEnd::ProgramExit},
        {"the farewell does not end after 90 ticks",
         concat({{idle(kEsc)}, repeated(19, idle(kEsc)), {ticks(90)}}), allScreens},
        {"escape on the menu opens chapter 1",
         {idle(kLetter), idle(kEsc)},
         {S::Title, S::MainMenu, S::Chapter1Page1}},
        {"F5 on the menu opens the farewell, which ends by itself",
         {idle(kLetter), idle(kF5Key), ticks(91)},
         {S::Title, S::MainMenu, S::Farewell},
         RunEnd::ProgramExit},
        {"menu keys open their chapters",
         {idle(kLetter), idle(kF4Key), idle(kF2Key), idle(kF3Key), idle(kF2Key), idle(kF2Key)},
         {S::Title, S::MainMenu, S::Chapter4Page1, S::MainMenu, S::Chapter3Page1, S::MainMenu,
          S::Chapter2Page1}},
        {"F1 twice on chapter 1 page 1 shows page 2 twice",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), during(S::Chapter1Page2, P::Body, kF1Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2, S::Chapter1Page2}},
        {"F2 while page 2 is drawn uses page 1's binding: the menu",
         {idle(kLetter), idle(kF1Key), idle(kF1Key), during(S::Chapter1Page2, P::Body, kF2Key)},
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
         {idle(kLetter), idle(kEsc), idle(kEsc), idle(kEsc), idle(kEsc), idle(kF1Key), idle(kF1Key),
          idle(kF3Key)},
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
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter4Page1, S::Farewell},
         RunEnd::ProgramExit},
        {"a key pressed while the menu is drawn acts with the old bindings",
         {idle(kLetter), idle(kF2Key), idle(kF1Key), idle(kF3Key),
          during(S::MainMenu, P::AfterHeader, kF1Key, 2)},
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
         {S::Title, S::MainMenu, S::Farewell},
         RunEnd::ProgramExit},
        {"escape on the farewell ends the program",
         {idle(kLetter), idle(kF5Key), idle(kEsc)},
         {S::Title, S::MainMenu, S::Farewell},
         RunEnd::ProgramExit},
        {"shift alone on the farewell ends the program",
         {idle(kLetter), idle(kF5Key), idle(tap(kRightShift))},
         {S::Title, S::MainMenu, S::Farewell},
         RunEnd::ProgramExit},
        {"a letter on the farewell ends the program",
         {idle(kLetter), idle(kF5Key), idle(kLetter)},
         {S::Title, S::MainMenu, S::Farewell},
         RunEnd::ProgramExit},
        {"F5 on the farewell reached with escape draws it again",
         concat({{idle(kLetter), idle(kEsc)}, repeated(19, idle(kEsc)), {idle(kF5Key), ticks(91)}}),
         walkThenAgain, RunEnd::ProgramExit},
        {"a pause holds the page; a trapped key pressed meanwhile is dispatched after it",
         {idle(kLetter), idle(kF1Key), idle(tapWith(kCtrl, kNumLock)), idle(kF1Key), idle(tap(kSpace))},
         {S::Title, S::MainMenu, S::Chapter1Page1, S::Chapter1Page2}},
        {"ctrl+c and ctrl+break change nothing",
         {idle(kLetter), idle(tapWith(kCtrl, kC)), idle(tapWith(kCtrl, kScrollLock)), idle(kF1Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1}},
        // Ctrl+C is an ordinary key, never a way out: it ends the waits any key ends.
        {"ctrl+c on the title opens the menu like any key",
         {idle(tapWith(kCtrl, kC)), idle(kF1Key)},
         {S::Title, S::MainMenu, S::Chapter1Page1}},
        {"ctrl+c on the farewell ends it like any key",
         {idle(kLetter), idle(kF5Key), idle(tapWith(kCtrl, kC))},
         {S::Title, S::MainMenu, S::Farewell},
         RunEnd::ProgramExit},
    };
}

}  // namespace brumeda::magazine::testing

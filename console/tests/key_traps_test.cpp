#include "console/key_traps.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "console/tests/console_fixture.hpp"

namespace brumeda::console {
namespace {

using namespace keys;
using namespace scan;
using testing::ConsoleUnderTest;
using testing::exitStatusOf;

constexpr TrapTarget kMenu = 1, kPageOne = 2, kPageTwo = 3;

struct Traps : ConsoleUnderTest {
    using ConsoleUnderTest::ConsoleUnderTest;
    std::optional<TrapTarget> check() { return console->eventCheck(); }
    KeyTrapTable& table() { return traps(); }
};

TEST(KeyTraps, StartsWithEveryKeyOffAndTheFixedKeysDefined) {
    Traps t;
    for (int n = 1; n <= kTrapKeys; ++n) {
        const KeyTrap& trap = t.table().trap(n);
        EXPECT_EQ(trap.state, TrapState::Off) << n;
        EXPECT_FALSE(trap.intercepting.load()) << n;
        EXPECT_FALSE(trap.target.has_value()) << n;
        const bool defined = n <= 14 || n >= 30;
        EXPECT_EQ(trap.defined.load(), defined) << n;
    }
}

TEST(KeyTraps, ArmedF1IsTakenWhateverTheShiftStateAndNeverReachesReadKey) {
    for (std::uint8_t modifier : {std::uint8_t{0}, kLeftShift, kCtrl, kAlt}) {
        Traps t;
        t.table().armKey(1);
        t.table().bindKey(1, kPageOne);
        t.type(modifier ? tapWith(modifier, kF1) : tap(kF1));
        EXPECT_TRUE(t.keyboard().readKey().empty()) << int(modifier);
        EXPECT_EQ(t.check(), kPageOne) << int(modifier);
        EXPECT_EQ(t.table().trap(1).state, TrapState::Stopped);
        EXPECT_TRUE(t.table().trap(1).intercepting.load());
    }
}

TEST(KeyTraps, OffKeysReachReadKeyAndGreyCursorKeysNeverMatch) {
    Traps t;
    t.type(tapWith(kAlt, kF1));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::extendedKey(104));
    t.table().armKey(11);
    t.table().bindKey(11, kMenu);
    t.type(tapExtended(kUp));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::extendedKey(72));
    EXPECT_EQ(t.check(), std::nullopt);
    t.type(tap(kKeypad8));  // keypad Up
    EXPECT_TRUE(t.keyboard().readKey().empty());
    EXPECT_EQ(t.check(), kMenu);
    // F11 matches extended or not.
    t.table().armKey(30);
    t.table().bindKey(30, kPageTwo);
    t.type(tapExtended(kF11));
    EXPECT_EQ(t.check(), kPageTwo);
}

TEST(KeyTraps, AReleaseIsNoPress) {
    Traps t;
    t.table().armKey(1);
    t.table().bindKey(1, kPageOne);
    t.type({released(kF1)});
    EXPECT_EQ(t.check(), std::nullopt);
}

TEST(KeyTraps, APressWhileArmedButUnboundIsDispatchedAfterTheBind) {
    Traps t;
    t.table().armKey(1);
    t.type(tap(kF1));
    EXPECT_EQ(t.check(), std::nullopt);
    EXPECT_TRUE(t.table().trap(1).remembered);
    t.table().bindKey(1, kPageOne);
    EXPECT_EQ(t.check(), kPageOne);
}

TEST(KeyTraps, PressesWhileStoppedLeaveOneRememberedPressForTheOldTarget) {
    Traps t;
    t.table().armKey(1);
    t.table().bindKey(1, kPageOne);
    t.type(tap(kF1));
    EXPECT_EQ(t.check(), kPageOne);  // now stopped
    // Held down: repeats, then a release.
    t.type({kF1, kF1, kF1, released(kF1)});
    EXPECT_EQ(t.check(), std::nullopt);
    EXPECT_TRUE(t.table().trap(1).remembered);
    t.table().armKey(1);
    EXPECT_EQ(t.check(), kPageOne);  // to the target bound before the following bind
    t.table().bindKey(1, kPageTwo);
    EXPECT_EQ(t.check(), std::nullopt);  // dispatched once only
}

TEST(KeyTraps, TwoPressesBetweenTwoChecksAreDispatchedOnePerCheckLowestFirst) {
    Traps t;
    for (int n : {1, 2}) {
        t.table().armKey(n);
        t.table().bindKey(n, n == 1 ? kPageOne : kMenu);
    }
    t.type(join({tap(kF2), tap(kF1)}));
    EXPECT_EQ(t.check(), kPageOne);
    EXPECT_EQ(t.check(), kMenu);
    EXPECT_EQ(t.check(), std::nullopt);
}

TEST(KeyTraps, StatementTransitions) {
    Traps t;
    KeyTrapTable& table = t.table();
    table.stopKey(2);  // Off -> Stopped: intercepting, remembered on a press
    EXPECT_EQ(table.trap(2).state, TrapState::Stopped);
    table.bindKey(2, kMenu);
    t.type(tap(kF2));
    EXPECT_EQ(t.check(), std::nullopt);
    EXPECT_TRUE(table.trap(2).remembered);
    table.armKey(2);  // Stopped, remembered, bound: queued
    EXPECT_TRUE(table.queued(2));
    table.stopKey(2);  // leaves the queue, stays remembered
    EXPECT_FALSE(table.queued(2));
    EXPECT_TRUE(table.trap(2).remembered);
    EXPECT_EQ(t.check(), std::nullopt);
    table.armKey(2);
    table.disarmKey(2);  // forgets the press and leaves the queue; the binding stays
    EXPECT_EQ(table.trap(2).state, TrapState::Off);
    EXPECT_FALSE(table.trap(2).intercepting.load());
    EXPECT_FALSE(table.trap(2).remembered);
    EXPECT_FALSE(table.queued(2));
    EXPECT_EQ(table.trap(2).target, kMenu);
    t.type(tap(kF2));  // off again: an ordinary key
    EXPECT_EQ(t.keyboard().readKey(), KeyString::extendedKey(60));
    // A dispatched key is stopped; arming it again, and again, dispatches nothing new.
    table.armKey(3);
    table.bindKey(3, kPageOne);
    t.type(tap(kF3));
    EXPECT_EQ(t.check(), kPageOne);
    table.armKey(3);
    table.armKey(3);
    EXPECT_EQ(t.check(), std::nullopt);
}

TEST(KeyTraps, KeyZeroAndTheValidNumbers) {
    Traps t;
    t.table().armKey(0);
    for (int n = 1; n <= kTrapKeys; ++n) EXPECT_EQ(t.table().trap(n).state, TrapState::Armed) << n;
    t.table().disarmKey(0);
    for (int n = 1; n <= kTrapKeys; ++n) EXPECT_EQ(t.table().trap(n).state, TrapState::Off) << n;

    struct Case {
        const char* name;
        void (*statement)(KeyTrapTable&);
    };
    const Case invalid[] = {
        {"arm 26", [](KeyTrapTable& k) { k.armKey(26); }},
        {"arm 32", [](KeyTrapTable& k) { k.armKey(32); }},
        {"arm -1", [](KeyTrapTable& k) { k.armKey(-1); }},
        {"stop 29", [](KeyTrapTable& k) { k.stopKey(29); }},
        {"bind 0", [](KeyTrapTable& k) { k.bindKey(0, 1); }},
        {"bind 26", [](KeyTrapTable& k) { k.bindKey(26, 1); }},
    };
    for (const Case& c : invalid) {
        Traps u({.standardOutputIsConsole = false});
        EXPECT_EQ(exitStatusOf([&] { c.statement(u.table()); }), kExitAfterReport) << c.name;
        EXPECT_NE(u.platform.standardOutput().find("Illegal function call"), std::string::npos) << c.name;
    }
    Traps v;
    v.table().armKey(30);  // terminals give an enhanced keyboard: F11 and F12 are valid
    v.table().bindKey(31, kMenu);
    EXPECT_EQ(v.table().trap(30).state, TrapState::Armed);
}

TEST(KeyTraps, AssignedKeysMatchTheExactShiftStateAndScanByte) {
    Traps t;
    t.table().assignUserKey(15, shift::kCtrl, kA);
    t.table().armKey(15);
    t.table().bindKey(15, kMenu);
    t.type(tap(kA));
    EXPECT_EQ(t.check(), std::nullopt);
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('a'));
    t.type(tapWith(kCtrl, kA));
    EXPECT_EQ(t.check(), kMenu);
    EXPECT_TRUE(t.keyboard().readKey().empty());
}

TEST(KeyTraps, AnArmedKeyEndsAWaitAndIsDispatchedAfterIt) {
    Traps t;
    t.table().armKey(1);
    t.table().bindKey(1, kPageOne);
    t.platform.whenIdle(Arrival{tap(kF1)});
    t.keyboard().waitForKey(5);
    EXPECT_EQ(t.check(), kPageOne);
}

TEST(KeyTraps, PauseHoldsAtTheNextCheckUntilAReleasingKey) {
    Traps t;
    t.table().armKey(1);
    t.table().bindKey(1, kPageOne);
    t.type(tapWith(kCtrl, kNumLock));
    // While paused: Shift, Ctrl, Alt, Insert and the lock keys do not release it; F1 is taken and
    // remembered; the Space that releases it is swallowed.
    t.platform.whenIdle(Arrival{tap(kLeftShift)});
    t.platform.whenIdle(Arrival{join({tap(kAlt), tap(kCapsLock), tap(kInsert), tap(kScrollLock)})});
    t.platform.whenIdle(Arrival{tap(kF1)});
    t.platform.whenIdle(Arrival{{kSpace}});
    EXPECT_EQ(t.check(), kPageOne);
    EXPECT_EQ(t.platform.idles(), 4u);
    EXPECT_FALSE(t.table().paused());
    t.type({released(kSpace)});
    EXPECT_TRUE(t.keyboard().readKey().empty());  // neither the Space nor anything else reached the buffer
    EXPECT_EQ(t.keyboard().readKey(), KeyString{});
}

TEST(KeyTraps, AReleaseOrAPrefixByteEndsThePause) {
    for (std::vector<Code> releasing : {std::vector<Code>{released(kA)}, {kPrefixE0}}) {
        Traps t;
        t.type(tapWith(kCtrl, kNumLock));
        t.platform.whenIdle(Arrival{releasing});
        EXPECT_EQ(t.check(), std::nullopt);
        EXPECT_FALSE(t.table().paused());
        EXPECT_EQ(t.platform.idles(), 1u);
    }
}

// A table with no console around it, whose sleep while paused runs the next of the test's steps as arrivals:
// a step can make a request as a key that read the pause before the last change would have.
struct StepByStepArrivals : TrapServices {
    [[noreturn]] void raiseError(std::uint16_t code) override { throw code; }
    const ArrivalSignal& arrivals() const override { return signal; }
    void idle(std::uint32_t) override {
        ++idles;
        if (steps.empty()) throw NothingMoreScheduled{};
        const std::function<void()> step = std::move(steps.front());
        steps.pop_front();
        step();
        signal.raise();
    }
    ArrivalSignal signal;
    std::deque<std::function<void()>> steps;
    int idles = 0;
};

// A request that a key made from the pause as it found it, but that is taken only after the pause changed,
// is stale and changes nothing: it neither ends the next pause nor brings back the one just ended.
TEST(KeyTraps, AStaleRequestNeitherEndsTheNextPauseNorBringsBackTheLast) {
    const Keystroke ctrlNumLock{kNumLock, false, shift::kCtrl};
    const Keystroke pressA{kA, false, 0}, releaseA{released(kA), false, 0}, pressB{kB, false, 0};
    StepByStepArrivals arrivals;
    KeyTrapTable table(arrivals, true, false);
    const auto checkHeldFor = [&](std::vector<std::function<void()>> steps) {
        arrivals.steps.assign(steps.begin(), steps.end());
        arrivals.idles = 0;
        std::optional<TrapTarget> target;
        EXPECT_NO_THROW(target = table.eventCheck()) << "the pause outlived its resuming key";
        EXPECT_EQ(target, std::nullopt);
        EXPECT_EQ(arrivals.idles, static_cast<int>(steps.size()));
        EXPECT_FALSE(table.paused());
    };

    // A repeat of Ctrl+Num Lock that read the pause as off comes after the pause began, and A right
    // behind it, before the paused side looks again.
    table.interceptKeystroke(ctrlNumLock, false);
    checkHeldFor({[&] {
        table.interceptKeystroke(ctrlNumLock, false);
        table.interceptKeystroke(pressA, true);
    }});
    // A's release, which found the pause on, asks to resume after it ended; the next pause still holds.
    table.interceptKeystroke(releaseA, true);
    table.interceptKeystroke(ctrlNumLock, false);
    checkHeldFor({[&] { table.interceptKeystroke(pressB, true); }});
}

TEST(KeyTraps, CtrlPrintScreenTogglesEchoAndStillBuffersItsKey) {
    Traps t({.printer = true});
    const auto ctrlPrtSc = join({{kCtrl}, tapExtended(kPrintScreen), {released(kCtrl)}});
    t.type(ctrlPrtSc);
    EXPECT_FALSE(t.table().printerEcho());  // only at the next check
    t.check();
    EXPECT_TRUE(t.table().printerEcho());
    EXPECT_EQ(t.keyboard().readKey(), KeyString::extendedKey(114));
    t.type(ctrlPrtSc);
    t.check();
    EXPECT_FALSE(t.table().printerEcho());

    Traps noPrinter;  // without a printer there is no echo to switch on
    noPrinter.type(ctrlPrtSc);
    noPrinter.check();
    EXPECT_FALSE(noPrinter.table().printerEcho());
}

TEST(KeyTraps, CtrlBreakChangesNothing) {
    Traps t;
    t.table().armKey(0);
    t.table().bindKey(1, kMenu);
    t.type(tapWith(kCtrl, kScrollLock));
    EXPECT_EQ(t.check(), std::nullopt);
    EXPECT_TRUE(t.keyboard().readKey().empty());
}

}  // namespace
}  // namespace brumeda::console

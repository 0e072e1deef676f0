/*
 * Checks how the console reports an error, ends a program and decides whether to sleep. Most cases
 * drive a ConsoleUnderTest: keys are typed at once or scheduled for a later sleep, an operation
 * ends the program by an exception that exitStatusOf turns into a status, and the platform's
 * record then shows the output and the number of sleeps. Arrivals meant for a wait must be
 * scheduled before the call that waits, since that call does not come back to the test.
 */
#include "console/console.hpp"

#include <gtest/gtest.h>

#include "console/message_table.hpp"
#include "console/tests/console_fixture.hpp"

namespace brumeda::console {
namespace {

using namespace keys;
using namespace scan;
using testing::ConsoleUnderTest;
using testing::exitStatusOf;

TEST(MessageTable, LookupTakesTheFirstMatchAndFallsBackToUnprintable) {
    EXPECT_EQ(lookupMessage(0x1005), "Illegal function call");
    EXPECT_EQ(lookupMessage(0x1039), "Device I/O error");
    EXPECT_EQ(lookupMessage(0x9802), "Out of memory");
    EXPECT_EQ(lookupMessage(0x8007), "Hit any key to return to system");
    EXPECT_EQ(lookupMessage(0x1234), "Unprintable error");
    EXPECT_EQ(lookupMessage(0x0000), "Unprintable error");
}

// Both halves of the location appear as four upper-case hex digits with leading zeros, so 0x002A
// becomes 002A. A code without a text of its own still gets its location.
TEST(ErrorReport, IsBuiltByteForByteFromItsPieces) {
    EXPECT_EQ(buildErrorReport(0x1005, {0x0003, 0x002A}),
              "\r\nIllegal function call in module BT-2     at address 0003:002A\r\n");
    EXPECT_EQ(buildErrorReport(0x1077, {0xBEEF, 0x00FF}),
              "\r\nUnprintable error in module BT-2     at address BEEF:00FF\r\n");
}

TEST(ErrorReport, OnTheConsoleWaitsForOneKeyThatNoTrapHolds) {
    ConsoleUnderTest t;
    t.console->traps().armKey(1);
    t.console->traps().bindKey(1, 4);
    // 17 is 0x11, hence the 0002:0011 expected below.
    t.console->setLocation({2, 17});
    t.type(tap(kA));                                // typed before the report: discarded
    t.platform.whenIdle(Arrival{tap(kF1)});         // held by its trap: swallowed, the wait goes on
    t.platform.whenIdle(Arrival{tap(kLeftShift)});  // buffers nothing
    t.platform.whenIdle(Arrival{tap(kSpace)});
    EXPECT_EQ(exitStatusOf([&] { t.console->raiseError(0x1005); }), kExitAfterReport);
    EXPECT_EQ(t.platform.standardOutput(),
              "\r\nIllegal function call in module BT-2     at address 0002:0011\r\n"
              "\r\nHit any key to return to system\r\n");
    // One sleep per scheduled arrival: F1 and Shift leave the wait going, Space ends it. Had the A
    // survived, the wait would have ended without a sleep.
    EXPECT_EQ(t.platform.idles(), 3u);
    EXPECT_TRUE(t.platform.arrivalStopped());
    EXPECT_FALSE(t.platform.exitCursorAtLogical());
}

TEST(ErrorReport, WithARedirectedStreamDoesNotWait) {
    for (bool inputConsole : {false, true}) {
        // Each pass redirects exactly one stream, so either one alone is enough to drop the wait.
        ConsoleUnderTest t(
            {.standardInputIsConsole = inputConsole, .standardOutputIsConsole = !inputConsole});
        EXPECT_EQ(exitStatusOf([&] { t.console->raiseError(0x1005); }), kExitAfterReport);
        EXPECT_EQ(t.platform.standardOutput(),
                  "\r\nIllegal function call in module BT-2     at address 0000:0000\r\n");
        EXPECT_EQ(t.platform.idles(), 0u);
    }
}

TEST(ErrorReport, StartUpFailuresHaveNoLocationAndNoWait) {
    // Both streams are the console here, so it is the error code that leaves out the location and
    // the wait.
    ConsoleUnderTest t;
    EXPECT_EQ(exitStatusOf([&] { t.console->raiseError(0x9802); }), kExitAfterReport);
    EXPECT_EQ(t.platform.standardOutput(), "\r\nOut of memory\r\n");
    EXPECT_EQ(t.platform.presents(), 0u);  // the display is left untouched
}

TEST(Console, CharacterTextsAreLimitedToOneByte) {
    // Redirected output lets the error for 256, one past the largest byte, end without waiting for
    // a key.
    ConsoleUnderTest t({.standardOutputIsConsole = false});
    EXPECT_EQ(t.console->characterText(34), "\"");
    EXPECT_EQ(exitStatusOf([&] { t.console->characterText(256); }), kExitAfterReport);
}

TEST(Console, StartsUntouchedAndEndsWithTheCursorAtTheLogicalPosition) {
    ConsoleUnderTest t({.cursor = {7, 12}});
    EXPECT_FALSE(t.screen().touched());
    EXPECT_EQ(t.screen().cursorRow(), 7);
    EXPECT_EQ(t.screen().cursorColumn(), 12);
    EXPECT_EQ(t.screen().foreground(), 7);
    EXPECT_EQ(t.screen().background(), 0);
    EXPECT_EQ(exitStatusOf([&] { t.console->endProgram(); }), kExitNormal);
    EXPECT_TRUE(t.platform.arrivalStopped());
    EXPECT_TRUE(t.platform.exitCursorAtLogical());
}

TEST(Console, AKeyLoopPassSleepsOnlyWhenNothingArrivedAndNothingIsBuffered) {
    ConsoleUnderTest t;
    // The count is taken before the key arrives; taken afterwards, it would hide that arrival.
    const std::uint32_t seen = t.console->arrivalCount();
    t.type(tap(kA));
    t.console->idleIfNothingArrived(seen);  // something arrived: no sleep
    EXPECT_EQ(t.platform.idles(), 0u);
    t.console->idleIfNothingArrived(t.console->arrivalCount());  // a key is still buffered
    EXPECT_EQ(t.platform.idles(), 0u);
    t.keyboard().readKey();
    // Nothing is scheduled, so the exception itself proves that the console tried to sleep.
    EXPECT_THROW(t.console->idleIfNothingArrived(t.console->arrivalCount()), NothingMoreScheduled);
}

}  // namespace
}  // namespace brumeda::console

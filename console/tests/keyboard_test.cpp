/*
 * Checks the path from scan bytes to what a program reads: keystrokes are translated under the
 * current shift and lock state, buffered, and handed out by readKey, while waitForKey watches for
 * presses rather than for buffered keys. Bytes given to type() arrive at once; those given to
 * whenIdle() arrive when the console next sleeps, so a test queues them before it starts a wait. A
 * wait that nothing ends runs out of queued arrivals and throws NothingMoreScheduled, which is how
 * the tests prove that it would have gone on. With redirected input the keys come from the stream
 * instead.
 */
#include "console/keyboard.hpp"

#include <gtest/gtest.h>

#include "console/tests/console_fixture.hpp"

namespace brumeda::console {
namespace {

using namespace keys;
using namespace scan;
using testing::ConsoleUnderTest;
using testing::exitStatusOf;

TEST(WaitTicks, EighteenPerSecondPlusRoundedFifths) {
    struct Case {
        std::int32_t seconds;
        std::optional<std::uint32_t> ticks;
    };
    // The count is 18 times the seconds plus a fifth of the seconds, rounded to nearest: 2 s gives
    // 36 + 0.4, so 36; 3 s gives 54 + 0.6, so 55; 8 s gives 144 + 1.6, so 146. Zero, negative
    // values and anything from 131072 up, as far as tested here, have no tick count, which
    // waitForKey treats as a wait with no limit.
    const Case cases[] = {
        {1, 18},
        {2, 36},
        {3, 55},
        {5, 91},
        {7, 127},
        {8, 146},
        {131071, 18u * 131071 + 26214},
        {0, std::nullopt},
        {-1, std::nullopt},
        {-5, std::nullopt},
        {131072, std::nullopt},
        {65536, 18u * 65536 + 13107},
    };
    for (const Case& c : cases) EXPECT_EQ(waitTicksFor(c.seconds), c.ticks) << c.seconds;
}

// The accepted codes are the listed ranges; the keypad's 74, 76 and 78 (Alt+minus, 5, Alt+plus) are not
// among them, which makes 105 codes.
TEST(ReadKey, AcceptedExtendedCodesAreTheListedRanges) {
    // The total guards the codes that the samples below leave out. The runs 15-25, 30-38, 44-50,
    // 59-68, 71-73 and 79-140 hold 11, 9, 7, 10, 3 and 62 codes, and the single codes 3, 75 and 77
    // bring the sum to 105.
    int accepted = 0;
    // The counter is an int because an eight-bit one would wrap before reaching 256 and the loop
    // would not end.
    for (int scan = 0; scan < 256; ++scan) accepted += acceptedExtendedScan(static_cast<std::uint8_t>(scan));
    EXPECT_EQ(accepted, 105);
    // These samples sit mostly on the first and last code of a run, and the rejected ones below
    // mostly just outside, so a bound that is off by one fails here by name.
    for (int scan : {3, 15, 25, 30, 38, 44, 50, 59, 68, 71, 73, 75, 77, 79, 140})
        EXPECT_TRUE(acceptedExtendedScan(static_cast<std::uint8_t>(scan))) << scan;
    for (int scan : {0, 1, 2, 4, 14, 26, 29, 39, 43, 51, 58, 69, 70, 74, 76, 78, 141, 255})
        EXPECT_FALSE(acceptedExtendedScan(static_cast<std::uint8_t>(scan))) << scan;
}

TEST(ReadKey, TranslatesKeystrokesToPcCodes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        KeyString key;
    };
    // A modifier can move a key to another code: F1 is 59 alone, 84 with Shift, 94 with Ctrl and
    // 104 with Alt. Where the key is E0-prefixed the modifier's press and release are joined
    // around it by hand. In the last case the keypad digits 6 and 5 build up 65, the code of A,
    // and the sequence includes Alt's release.
    const Case cases[] = {
        {"Escape", tap(kEscape), KeyString::character(27)},
        {"a", tap(kA), KeyString::character('a')},
        {"Shift+A", tapWith(kLeftShift, kA), KeyString::character('A')},
        {"right Shift+A", tapWith(kRightShift, kA), KeyString::character('A')},
        {"Ctrl+C is an ordinary key", tapWith(kCtrl, kC), KeyString::character(3)},
        {"Alt+A", tapWith(kAlt, kA), KeyString::extendedKey(30)},
        {"F1", tap(kF1), KeyString::extendedKey(59)},
        {"Shift+F1", tapWith(kLeftShift, kF1), KeyString::extendedKey(84)},
        {"Ctrl+F1", tapWith(kCtrl, kF1), KeyString::extendedKey(94)},
        {"Alt+F1", tapWith(kAlt, kF1), KeyString::extendedKey(104)},
        {"F12", tap(kF12), KeyString::extendedKey(134)},
        {"Alt+F12", tapWith(kAlt, kF12), KeyString::extendedKey(140)},
        {"grey Up keeps its 0xE0", tapExtended(kUp), KeyString::extendedKey(72)},
        {"keypad Up", tap(kKeypad8), KeyString::extendedKey(72)},
        {"Shift+Tab", tapWith(kLeftShift, kTab), KeyString::extendedKey(15)},
        {"Ctrl+2", tapWith(kCtrl, k2), KeyString::extendedKey(3)},
        {"Alt+1", tapWith(kAlt, k1), KeyString::extendedKey(120)},
        {"Enter", tap(kEnter), KeyString::character(13)},
        {"keypad Enter", tapExtended(kEnter), KeyString::character(13)},
        {"Ctrl+PrtSc", join({{kCtrl}, tapExtended(kPrintScreen), {released(kCtrl)}}),
         KeyString::extendedKey(114)},
        {"Ctrl+keypad * is Ctrl+PrtSc", tapWith(kCtrl, kKeypadStar), KeyString::extendedKey(114)},
        {"Alt+Backspace is rejected", tapWith(kAlt, kBackspace), KeyString{}},
        {"Ctrl+grey Up is rejected (141)", join({{kCtrl}, tapExtended(kUp), {released(kCtrl)}}), KeyString{}},
        {"Shift alone buffers nothing", tap(kLeftShift), KeyString{}},
        {"Alt+keypad 6 5 types A", join({{kAlt}, tap(kKeypad6), tap(kKeypad5), {released(kAlt)}}),
         KeyString::character('A')},
    };
    for (const Case& c : cases) {
        // A fresh console for each case keeps held modifiers, locks and leftover keys from
        // reaching the next one.
        ConsoleUnderTest t;
        t.type(c.bytes);
        EXPECT_EQ(t.keyboard().readKey(), c.key) << c.name;
        // A second read finds nothing, so neither the releases nor the modifiers left an entry of
        // their own.
        EXPECT_TRUE(t.keyboard().readKey().empty()) << c.name;
    }
}

TEST(ReadKey, LocksChangeLettersAndKeypad) {
    ConsoleUnderTest t;
    // Caps Lock stays on throughout: it turns a plain A into a capital, and Shift then reverses it
    // to lower case. Num Lock makes the keypad's 8 a digit instead of Up.
    t.type(join({tap(kCapsLock), tap(kA), tapWith(kLeftShift, kA), tap(kNumLock), tap(kKeypad8)}));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('A'));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('a'));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('8'));
}

// A lock the host reports is the host's: set as given, never toggled by its key; the others toggle.
TEST(PcKeyboardLocks, ReportedLocksAreSetAndTheRestToggle) {
    // The first field is a mask of the locks being reported and the second gives which of those
    // are on. A lock in the mask but not in the second field is switched off; one outside the mask
    // keeps its state, as when Caps Lock stays on through a later report that names only Num Lock.
    struct Step {
        ShiftFlags reported = 0, on = 0;  // a report, or with nothing reported...
        Code press = 0;                   // ...a lock key's press and release
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        ShiftFlags locks;
    };
    constexpr ShiftFlags kCaps = shift::kCapsLock, kNum = shift::kNumLock, kScroll = shift::kScrollLock;
    const Case cases[] = {
        {"no report: each key toggles its lock",
         {{0, 0, kCapsLock}, {0, 0, kNumLock}, {0, 0, kScrollLock}},
         kCaps | kNum | kScroll},
        {"a report sets the locks it names", {{kCaps | kNum, kNum}}, kNum},
        {"and their keys no longer toggle them",
         {{kCaps | kNum, kNum}, {0, 0, kCapsLock}, {0, 0, kNumLock}},
         kNum},
        {"a lock not reported still toggles", {{kCaps | kNum, 0}, {0, 0, kScrollLock}}, kScroll},
        {"a later report names only some", {{kCaps | kNum, kCaps}, {kNum, kNum}}, kCaps | kNum},
        {"the toggled state is overridden", {{0, 0, kCapsLock}, {kCaps, 0}}, 0},
    };
    for (const Case& c : cases) {
        TypeAheadBuffer buffer;
        PcKeyboard pc(buffer);
        for (const Step& step : c.steps) {
            if (step.press == 0) {
                pc.setLocks(step.reported, step.on);
            } else {
                // Both halves of the tap are sent, so a lock that also toggled on release would
                // end up unchanged and fail.
                pc.receive(step.press, Prefix::None);
                pc.receive(released(step.press), Prefix::None);
            }
        }
        EXPECT_EQ(pc.shiftFlags() & (kCaps | kNum | kScroll), c.locks) << c.name;
    }
}

TEST(ReadKey, EmptyBufferAndSkippedEntries) {
    ConsoleUnderTest t;
    // Reading an empty buffer returns an empty key at once instead of waiting, and doing so
    // repeatedly changes nothing.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.keyboard().readKey().empty());
    // Ctrl+Break leaves an entry that reading skips, to the key behind it.
    t.type(join({tapWith(kCtrl, kScrollLock), tap(kA)}));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('a'));
    // A rejected key makes one call return nothing; the Escape behind it comes next.
    t.type(join({tapWith(kAlt, kBackspace), tap(kEscape)}));
    // Unlike the skipped entry above, a rejected one uses up the call that meets it, so an empty
    // result does not prove that the buffer is empty.
    EXPECT_TRUE(t.keyboard().readKey().empty());
    EXPECT_EQ(t.keyboard().readKey(), kEscapeKey);
}

TEST(ReadKey, TheBufferHoldsFifteenKeys) {
    ConsoleUnderTest t;
    for (int i = 0; i < 16; ++i) t.type(tap(kA));
    int read = 0;
    while (!t.keyboard().readKey().empty()) ++read;
    // The sixteenth press is lost without an error. As the keys are all alike, this pins down the
    // capacity and not which press was dropped.
    EXPECT_EQ(read, 15);
}

TEST(ReadKey, RedirectedInputIsReadAByteAtATimeAndItsEndEndsTheProgram) {
    ConsoleUnderTest t({.standardInputIsConsole = false,
                        .standardInput = std::string("\x1B"
                                                     "a\xFF\0",
                                                     4)});
    t.type(tap(kF1));  // the keyboard is not read for keys
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character(27));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('a'));
    // Bytes 0xFF and 0 must come back as characters: neither may be taken for the end of the input
    // or for an empty key.
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character(0xFF));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character(0));
    EXPECT_EQ(exitStatusOf([&] { t.keyboard().readKey(); }), kExitNormal);
    EXPECT_TRUE(t.platform.exitCursorAtLogical());

    // Input that is empty from the start ends the program on the very first read.
    ConsoleUnderTest empty({.standardInputIsConsole = false});
    EXPECT_EQ(exitStatusOf([&] { empty.keyboard().readKey(); }), kExitNormal);
}

// What ends a wait. Each case waits with no limit; `ends` says whether the arrival ended it.
TEST(WaitForKey, EndedByAnyPressOnly) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ends;
        KeyString afterwards;
    };
    const Case cases[] = {
        {"a letter", {kA}, true, KeyString::character('a')},
        {"Shift alone", {kLeftShift}, true, KeyString{}},
        {"Ctrl alone", {kCtrl}, true, KeyString{}},
        {"Caps Lock", {kCapsLock}, true, KeyString{}},
        {"Escape stays buffered", {kEscape}, true, kEscapeKey},
        {"a release", {released(kA)}, false, KeyString{}},
        {"a lone prefix byte", {kPrefixE0}, false, KeyString{}},
        {"a grey key's release", {kPrefixE0, released(kUp)}, false, KeyString{}},
    };
    for (const Case& c : cases) {
        ConsoleUnderTest t;
        t.platform.whenIdle(Arrival{c.bytes});
        if (c.ends) {
            t.keyboard().waitForKey(0);
            // The key that ended the wait is not consumed by it; Shift, Ctrl and Caps Lock end the
            // wait although there is nothing to read afterwards.
            EXPECT_EQ(t.keyboard().readKey(), c.afterwards) << c.name;
        } else {
            EXPECT_THROW(t.keyboard().waitForKey(0), NothingMoreScheduled) << c.name;
        }
    }
}

TEST(WaitForKey, AKeyTypedBeforeTheWaitDoesNotEndItAndIsReadFirst) {
    ConsoleUnderTest t;
    t.type(tap(kA));
    t.platform.whenIdle(Arrival{{kTab}});
    t.keyboard().waitForKey(0);
    // One sleep shows that the buffered A did not end the wait and that Tab, arriving during it,
    // did.
    EXPECT_EQ(t.platform.idles(), 1u);
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character('a'));
    EXPECT_EQ(t.keyboard().readKey(), KeyString::character(9));
}

TEST(WaitForKey, TimedWaitsLastTheirTicks) {
    ConsoleUnderTest t;
    // Five seconds are 91 ticks, split so that the first batch stops one tick short.
    t.platform.whenIdle(Arrival{{}, 90});
    t.platform.whenIdle(Arrival{{}, 1});
    t.keyboard().waitForKey(5);
    EXPECT_EQ(t.platform.idles(), 2u);  // not after 90 ticks, after the 91st
    EXPECT_FALSE(t.keyboard().waiting());
    EXPECT_EQ(t.platform.waitsBegun(), std::vector<bool>{true});

    // Ticks do nothing to a wait with no limit.
    for (std::int32_t seconds : {0, -1, 131072}) {
        // These are values for which waitTicksFor gives no count, so even 100000 ticks leave the
        // wait running until the queue is empty.
        ConsoleUnderTest u;
        u.platform.whenIdle(Arrival{{}, 100000});
        EXPECT_THROW(u.keyboard().waitForKey(seconds), NothingMoreScheduled) << seconds;
    }
}

TEST(WaitForKey, WithoutAnyKeyboardAnUnlimitedWaitReturnsAtOnce) {
    ConsoleUnderTest t({.keyboard = false});
    t.keyboard().waitForKey(0);
    // No press could ever end this wait, so it must return without sleeping even once.
    EXPECT_EQ(t.platform.idles(), 0u);
    t.platform.whenIdle(Arrival{{}, 18});
    t.keyboard().waitForKey(1);  // a timed wait still takes its time
    EXPECT_EQ(t.platform.idles(), 1u);
}

}  // namespace
}  // namespace brumeda::console

/*
 * Replays short lists of key calls on a fresh ScanCodeSynthesiser and compares what reaches a
 * recording sink with the bytes expected. Each Op stands for one call; run() plays a list and
 * returns everything sent as one hex text, while units() keeps the split into deliveries. Event
 * and tap ops carry a modifier mask, from which the synthesiser works out modifier presses and
 * releases; down and up ops carry none, so the keys count just as they are reported. Held keys
 * carry over from one op to the next within a list, so the order of ops is part of each case.
 */
#include "host/scan_code_synthesiser.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/tests/key_log.hpp"

namespace brumeda::host {
namespace {

using modifier::kAlt;
using modifier::kCtrl;
using modifier::kShift;
using scan::released;
using testing::Bytes;

// Goes before both the make and the break of a grey key: Up is E0 48 down and E0 C8 up.
constexpr std::uint8_t E0 = scan::kPrefixE0;
// Begins each half of Pause, the makes and then the breaks, which leave together at the press.
constexpr std::uint8_t E1 = scan::kPrefixE1;

using Recorder = testing::KeyLog;
using testing::hex;

// One call on the synthesiser.
struct Op {
    // Decides which other fields count: Event and Tap read mods, Event alone reads event, and Up
    // and ReleaseAll read no character.
    enum class Kind { Event, Tap, Down, Up, ReleaseAll } kind;
    Key key;
    // What the host says is down at that moment. It may disagree with what the ops before it
    // pressed, and the synthesiser has to settle the difference.
    std::uint8_t mods = 0;
    KeyEvent event = KeyEvent::Press;
    // Zero means no character came with the key, so its make goes out as bare bytes.
    char32_t typed = 0;
};
Op press(Key key, std::uint8_t mods = 0) { return {Op::Kind::Event, key, mods, KeyEvent::Press}; }
Op repeat(Key key, std::uint8_t mods = 0) { return {Op::Kind::Event, key, mods, KeyEvent::Repeat}; }
Op release(Key key, std::uint8_t mods = 0) { return {Op::Kind::Event, key, mods, KeyEvent::Release}; }
Op tap(Key key, std::uint8_t mods = 0) { return {Op::Kind::Tap, key, mods}; }
Op releaseAll() { return {Op::Kind::ReleaseAll, kNoKey}; }
// A host that reports every key itself.
Op keyDown(Key key) { return {Op::Kind::Down, key}; }
Op keyUp(Key key) { return {Op::Kind::Up, key}; }

// Works on a copy, so it can wrap another builder in place inside a list, as in
// typing(press(semicolon), U'ñ').
Op typing(Op op, char32_t character) {
    op.typed = character;
    return op;
}

std::string run(const std::vector<Op>& ops) {
    // One synthesiser serves the whole list, since a release or a repeat depends on what earlier
    // ops left held; a new one per call keeps cases apart.
    ScanCodeSynthesiser synthesiser;
    Recorder out;
    for (const Op& op : ops) {
        switch (op.kind) {
            case Op::Kind::Event:
                synthesiser.event(op.key, op.mods, op.event, out, op.typed);
                break;
            case Op::Kind::Tap:
                synthesiser.tap(op.key, op.mods, out, op.typed);
                break;
            case Op::Kind::Down:
                synthesiser.down(op.key, out, op.typed);
                break;
            case Op::Kind::Up:
                synthesiser.up(op.key, out);
                break;
            case Op::Kind::ReleaseAll:
                synthesiser.releaseAll(out);
                break;
        }
    }
    return out.seen();
}

// The same, each key's bytes as the unit they reach the keyboard in.
std::vector<Bytes> units(const std::vector<Op>& ops) {
    ScanCodeSynthesiser synthesiser;
    Recorder out;
    for (const Op& op : ops) {
        if (op.kind == Op::Kind::Down) synthesiser.down(op.key, out, op.typed);
        if (op.kind == Op::Kind::Up) synthesiser.up(op.key, out);
        if (op.kind == Op::Kind::Event) synthesiser.event(op.key, op.mods, op.event, out, op.typed);
        if (op.kind == Op::Kind::ReleaseAll) synthesiser.releaseAll(out);
    }
    // One entry per delivery: Up sent as {E0} and then {48} would differ here from {E0, 48},
    // though run() gives the same text for both.
    return out.units;
}

struct Case {
    const char* name;
    std::vector<Op> ops;
    // The bytes of all the ops end to end, inferred modifiers included; empty when nothing may be
    // sent.
    Bytes expected;
};

void expectCases(const std::vector<Case>& cases) {
    // Both sides are compared as text, so a mismatch reads in hex. A failing case does not stop
    // those after it, and its name tells which one it was, as they share this line.
    for (const Case& c : cases) EXPECT_EQ(run(c.ops), hex(c.expected)) << c.name;
}

// A plain key sends its code alone, a grey one with the prefix. The break is the make with its top
// bit set: A is 1E down and 9E up.
const Key a = plain(scan::kA), f1 = plain(scan::kF1), up = grey(scan::kUp);
const Key leftShift = plain(scan::kLeftShift), rightShift = plain(scan::kRightShift);
// Both Ctrl keys answer to the one kCtrl bit, yet each has its own bytes and is held and released
// on its own.
const Key leftCtrl = plain(scan::kCtrl), rightCtrl = grey(scan::kRightCtrl), leftAlt = plain(scan::kAlt);

// A tap leaves the held keys as it found them: it presses only those modifiers of its mask that
// are not down yet, and lets go of only those. With Ctrl already held, tap(a, kCtrl) sends 1E 9E
// and no Ctrl break.
TEST(ScanCodeSynthesiser, TapsPressTheirModifiersAroundTheKey) {
    expectCases({
        {"a plain key", {tap(a)}, {scan::kA, released(scan::kA)}},
        {"a grey key", {tap(up)}, {E0, scan::kUp, E0, released(scan::kUp)}},
        {"Shift, Ctrl, Alt in that order, released in reverse",
         {tap(f1, kShift | kCtrl | kAlt)},
         {scan::kLeftShift, scan::kCtrl, scan::kAlt, scan::kF1, released(scan::kF1), released(scan::kAlt),
          released(scan::kCtrl), released(scan::kLeftShift)}},
        {"a modifier already held stays held",
         {press(leftCtrl), tap(a, kCtrl)},
         {scan::kCtrl, scan::kA, released(scan::kA)}},
        {"a modifier key's own family is not pressed twice",
         {tap(leftShift, kShift)},
         {scan::kLeftShift, released(scan::kLeftShift)}},
        {"no key, no bytes", {tap(kNoKey, kShift)}, {}},
    });
}

// Before the key's own bytes, the held modifiers are brought in line with the mask. After press(a,
// kShift), a release(a) with an empty mask sends AA for the stale Shift first and 9E for A second.
// A modifier key's own event skips its own family's bit; otherwise press(leftShift) with an empty
// mask would count as stale at once.
TEST(ScanCodeSynthesiser, EventsFollowTheReportedModifiers) {
    expectCases({
        {"press, repeat, release",
         {press(a), repeat(a), release(a)},
         {scan::kA, scan::kA, released(scan::kA)}},
        {"a release never pressed sends nothing", {release(a)}, {}},
        {"a missing modifier is pressed first", {press(a, kShift)}, {scan::kLeftShift, scan::kA}},
        {"a stale modifier is released",
         {press(a, kShift), release(a)},
         {scan::kLeftShift, scan::kA, released(scan::kLeftShift), released(scan::kA)}},
        {"both of a family go up together",
         {press(leftCtrl), press(rightCtrl, kCtrl), press(a)},
         {scan::kCtrl, E0, scan::kRightCtrl, E0, released(scan::kRightCtrl), released(scan::kCtrl),
          scan::kA}},
        {"a stand-in goes up with the real key's release",
         {press(a, kShift), release(rightShift, kShift)},
         {scan::kLeftShift, scan::kA, released(scan::kLeftShift)}},
        {"a stand-in becomes the real left key",
         {press(a, kShift), press(leftShift, kShift), release(rightShift, kShift)},
         {scan::kLeftShift, scan::kA, scan::kLeftShift}},
        {"a modifier's own bit is left to its event",
         {press(leftShift), release(leftShift, kShift)},
         {scan::kLeftShift, released(scan::kLeftShift)}},
    });
}

// The modifiers down at the press choose Print Screen's form: wrapped in a fake Shift when alone,
// the bare prefixed code with Ctrl, SysRq with Alt. Repeats and the release reuse that form
// whatever the modifiers do meanwhile, so the break matches its make.
TEST(ScanCodeSynthesiser, PrintScreenAndPause) {
    const Bytes fullMake = {E0, scan::kLeftShift, E0, scan::kPrintScreen};
    const Bytes fullBreak = {E0, released(scan::kPrintScreen), E0, released(scan::kLeftShift)};
    // Pause has no break of its own to send later: its makes and breaks all go out at the press,
    // and repeats and the release add nothing.
    expectCases({
        {"alone: wrapped in a fake Shift",
         {press(kPrintScreenKey), release(kPrintScreenKey)},
         {E0, scan::kLeftShift, E0, scan::kPrintScreen, E0, released(scan::kPrintScreen), E0,
          released(scan::kLeftShift)}},
        {"with Ctrl: the short form",
         {press(leftCtrl), press(kPrintScreenKey, kCtrl), release(kPrintScreenKey, kCtrl)},
         {scan::kCtrl, E0, scan::kPrintScreen, E0, released(scan::kPrintScreen)}},
        {"with Alt: SysRq",
         {press(leftAlt), press(kPrintScreenKey, kAlt), release(kPrintScreenKey, kAlt)},
         {scan::kAlt, scan::kSysRq, released(scan::kSysRq)}},
        {"the release keeps the press's form after Ctrl went up",
         {press(leftCtrl), press(kPrintScreenKey, kCtrl), release(leftCtrl, kCtrl), release(kPrintScreenKey)},
         {scan::kCtrl, E0, scan::kPrintScreen, released(scan::kCtrl), E0, released(scan::kPrintScreen)}},
        {"a repeat keeps its form too",
         {press(kPrintScreenKey), repeat(kPrintScreenKey, kCtrl)},
         {E0, scan::kLeftShift, E0, scan::kPrintScreen, scan::kCtrl, E0, scan::kLeftShift, E0,
          scan::kPrintScreen}},
        {"Pause sends everything at press and nothing after",
         {press(kPauseKey), repeat(kPauseKey), release(kPauseKey)},
         {E1, scan::kPauseFirst, scan::kPauseSecond, E1, released(scan::kPauseFirst),
          released(scan::kPauseSecond)}},
        {"Ctrl+Pause is Break",
         {press(leftCtrl), press(kPauseKey, kCtrl)},
         {scan::kCtrl, E0, scan::kBreak, E0, released(scan::kBreak)}},
    });
}

// Ordinary keys go up before the modifiers, so their breaks still arrive under the modifiers they
// were held with. Afterwards nothing counts as held, which is why a second call sends nothing.
TEST(ScanCodeSynthesiser, ReleaseAllLetsGoOfKeysThenModifiers) {
    expectCases({
        {"keys first, then Alt, Ctrl, Shift (right before left)",
         {press(a, kShift | kCtrl), press(up, kShift | kCtrl), press(rightCtrl, kCtrl | kShift),
          releaseAll()},
         {scan::kLeftShift, scan::kCtrl, scan::kA, E0, scan::kUp, E0, scan::kRightCtrl, released(scan::kA),
          E0, released(scan::kUp), E0, released(scan::kRightCtrl), released(scan::kCtrl),
          released(scan::kLeftShift)}},
        {"a held Print Screen in its form",
         {press(leftAlt), press(kPrintScreenKey, kAlt), releaseAll()},
         {scan::kAlt, scan::kSysRq, released(scan::kSysRq), released(scan::kAlt)}},
        {"twice releases once", {press(a), releaseAll(), releaseAll()}, {scan::kA, released(scan::kA)}},
        {"taps leave nothing held",
         {tap(f1, kShift), releaseAll()},
         {scan::kLeftShift, scan::kF1, released(scan::kF1), released(scan::kLeftShift)}},
    });
    // The recorded bytes cannot show what the synthesiser believes is held, so isHeld is asked
    // directly, before and after the release.
    ScanCodeSynthesiser synthesiser;
    Recorder out;
    synthesiser.event(a, 0, KeyEvent::Press, out);
    EXPECT_TRUE(synthesiser.isHeld(a));
    EXPECT_FALSE(synthesiser.isHeld(up));
    synthesiser.releaseAll(out);
    EXPECT_FALSE(synthesiser.isHeld(a));
}

// The browser and the Windows console report every press and release, modifiers included: nothing is
// inferred, a down on a held key is its typematic repeat.
TEST(ScanCodeSynthesiser, HostsThatReportEveryKeyGetTheirKeysAsReported) {
    // The two keys that do not follow plain make and break. A second down of Pause sends nothing
    // until its up or releaseAll() forgets it, and an up of Print Screen with no down before it
    // sends make and break together.
    const Key pause = kPauseKey, print = kPrintScreenKey;
    // With no mask, the form of Print Screen and Pause comes from the modifiers held through
    // earlier downs: a held right Shift gives the short form, a held right Ctrl turns Pause into
    // Break. After releaseAll() the ups that still arrive find nothing held and send nothing.
    expectCases({
        {"press, repeat, release",
         {keyDown(a), keyDown(a), keyUp(a)},
         {scan::kA, scan::kA, released(scan::kA)}},
        {"no modifier is pressed for a key",
         {keyDown(up), keyUp(up)},
         {E0, scan::kUp, E0, released(scan::kUp)}},
        {"the modifiers as reported",
         {keyDown(rightCtrl), keyDown(a), keyUp(rightCtrl), keyUp(a)},
         {E0, scan::kRightCtrl, scan::kA, E0, released(scan::kRightCtrl), released(scan::kA)}},
        {"an up never pressed sends nothing", {keyUp(a), keyUp(pause)}, {}},
        // Windows keeps Print Screen's press and hands programs only the release.
        {"Print Screen's release alone is its press and release",
         {keyUp(print), keyDown(leftCtrl), keyUp(print), keyUp(leftCtrl)},
         {E0, scan::kLeftShift, E0, scan::kPrintScreen, E0, released(scan::kPrintScreen), E0,
          released(scan::kLeftShift), scan::kCtrl, E0, scan::kPrintScreen, E0, released(scan::kPrintScreen),
          released(scan::kCtrl)}},
        {"Pause at its first down only, until its up",
         {keyDown(pause), keyDown(pause), keyUp(pause), keyDown(pause)},
         {E1, scan::kPauseFirst, scan::kPauseSecond, E1, released(scan::kPauseFirst),
          released(scan::kPauseSecond), E1, scan::kPauseFirst, scan::kPauseSecond, E1,
          released(scan::kPauseFirst), released(scan::kPauseSecond)}},
        {"Ctrl+Pause is Break",
         {keyDown(rightCtrl), keyDown(pause)},
         {E0, scan::kRightCtrl, E0, scan::kBreak, E0, released(scan::kBreak)}},
        {"Print Screen alone, repeated, released",
         {keyDown(print), keyDown(print), keyUp(print)},
         {E0, scan::kLeftShift, E0, scan::kPrintScreen, E0, scan::kLeftShift, E0, scan::kPrintScreen, E0,
          released(scan::kPrintScreen), E0, released(scan::kLeftShift)}},
        {"Print Screen with Shift held",
         {keyDown(rightShift), keyDown(print), keyUp(print)},
         {scan::kRightShift, E0, scan::kPrintScreen, E0, released(scan::kPrintScreen)}},
        {"Print Screen with Alt held is SysRq",
         {keyDown(leftAlt), keyDown(print), keyUp(leftAlt), keyUp(print)},
         {scan::kAlt, scan::kSysRq, released(scan::kAlt), released(scan::kSysRq)}},
        {"a lost keyboard with Ctrl+A held: A first, then Ctrl",
         {keyDown(leftCtrl), keyDown(a), releaseAll(), keyUp(a), keyUp(leftCtrl)},
         {scan::kCtrl, scan::kA, released(scan::kA), released(scan::kCtrl)}},
        {"a held Pause is forgotten with the rest",
         {keyDown(pause), releaseAll(), keyDown(pause)},
         {E1, scan::kPauseFirst, scan::kPauseSecond, E1, released(scan::kPauseFirst),
          released(scan::kPauseSecond), E1, scan::kPauseFirst, scan::kPauseSecond, E1,
          released(scan::kPauseFirst), released(scan::kPauseSecond)}},
    });
    // Written as text, since a list of bytes has no place for a character: U+00F1/27 is the
    // character with the make code it travels on, repeated with each typematic make.
    const Key semicolon = plain(scan::kSemicolon), quote = plain(scan::kApostrophe);
    EXPECT_EQ(run({typing(keyDown(semicolon), U'ñ'), typing(keyDown(semicolon), U'ñ'), keyUp(semicolon)}),
              "U+00F1/27 U+00F1/27 A7 ");
    // kTypesNothing is passed on as U+FFFF, unlike zero, so a key that typed nothing can be told
    // from one that came with no character.
    EXPECT_EQ(run({typing(keyDown(quote), kTypesNothing), keyUp(quote)}), "U+FFFF/28 A8 ") << "a dead key";
    // The arrow character is dropped here, leaving the prefixed bytes alone.
    EXPECT_EQ(run({typing(keyDown(up), U'↑'), keyUp(up)}), "E0 48 E0 C8 ") << "a grey key types only itself";
}

// Whatever the host, a key's bytes leave in one piece: the keyboard takes them as one unit.
TEST(ScanCodeSynthesiser, EachKeysBytesAreOneUnit) {
    // All six bytes form a single unit, makes and breaks together, by either way in.
    const std::vector<Bytes> pause = {{E1, scan::kPauseFirst, scan::kPauseSecond, E1,
                                       released(scan::kPauseFirst), released(scan::kPauseSecond)}};
    EXPECT_EQ(units({keyDown(kPauseKey)}), pause);
    EXPECT_EQ(units({press(kPauseKey)}), pause);
    // The fake Shift belongs to Print Screen's own unit, one for the make and one for the break.
    EXPECT_EQ(units({keyDown(kPrintScreenKey), keyUp(kPrintScreenKey)}),
              (std::vector<Bytes>{{E0, scan::kLeftShift, E0, scan::kPrintScreen},
                                  {E0, released(scan::kPrintScreen), E0, released(scan::kLeftShift)}}));
    // A Shift pressed to satisfy the mask is another key, so it gets a unit of its own ahead of
    // the arrow's.
    EXPECT_EQ(units({press(up, kShift)}), (std::vector<Bytes>{{scan::kLeftShift}, {E0, scan::kUp}}));
}

// A key that typed a character beyond ASCII: its make carries the character, its release is any key's.
TEST(ScanCodeSynthesiser, TypedCharactersTravelWithTheirKeysMake) {
    const Key semicolon = plain(scan::kSemicolon);
    struct TypedCase {
        const char* name;
        std::vector<Op> ops;
        std::string expected;
    };
    // Without a known key the character travels on code 00 and no break follows, so the tap with
    // Alt is 38, the character, then B8. With a reported Shift, the later release has an empty
    // mask, so AA comes before A7.
    const TypedCase cases[] = {
        {"press, repeat, release",
         {typing(press(semicolon), U'ñ'), typing(repeat(semicolon), U'ñ'), release(semicolon)},
         "U+00F1/27 U+00F1/27 A7 "},
        {"with a reported Shift",
         {typing(press(semicolon, kShift), U'Ñ'), release(semicolon)},
         "2A U+00D1/27 AA A7 "},
        {"no key known", {typing(press(kNoKey), U'€'), typing(release(kNoKey), U'€')}, "U+20AC/00 "},
        {"a tap with Alt", {typing(tap(kNoKey, kAlt), U'é')}, "38 U+00E9/00 B8 "},
        {"a tap with its key", {typing(tap(semicolon), U'ñ')}, "U+00F1/27 A7 "},
        {"released by releaseAll", {typing(press(semicolon), U'ñ'), releaseAll()}, "U+00F1/27 A7 "},
    };
    for (const TypedCase& c : cases) EXPECT_EQ(run(c.ops), c.expected) << c.name;
}

}  // namespace
}  // namespace brumeda::host

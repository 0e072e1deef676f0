// Browser key events to PC set-1 bytes: one table of event sequences and the bytes they send, then the
// held-key and lock-state rules, the characters of other layouts, and the bytes meeting the console's
// keyboard.
#include "web/browser_keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/scan_codes.hpp"
#include "host/console_keys.hpp"
#include "host/tests/key_log.hpp"
#include "scripted/scripted_platform.hpp"

namespace brumeda::web {
namespace {

namespace scan = console::scan;
using Bytes = std::vector<std::uint8_t>;

// A step owns its code as a string because BrowserKeyEvent merely views it; the text stays alive
// in the caller's steps while event() runs.
struct Step {
    std::string code;
    KeyEventType type;
    bool repeat = false;
};
Step down(std::string code) { return {std::move(code), KeyEventType::Down}; }
Step up(std::string code) { return {std::move(code), KeyEventType::Up}; }
// A keydown on a key already held is what the synthesiser takes as auto-repeat, so this stands for
// one when a down() of the same code came before it.
Step again(std::string code) { return {std::move(code), KeyEventType::Down, true}; }

using host::LockStates;
using host::testing::KeyLog;
namespace shift = console::shift;

// Plays the steps on the caller's keyboard, so keys left down stay held for the next call, while
// the log is new each time and the bytes returned are those of these steps alone. The events carry
// no lock states and no typed character.
Bytes run(BrowserKeyboard& keyboard, const std::vector<Step>& steps) {
    KeyLog log;
    for (const Step& step : steps)
        keyboard.event(BrowserKeyEvent{step.code, step.type, step.repeat, std::nullopt}, log);
    return log.bytes;
}

// One event's log: bytes and typed characters as the synthesiser's table tests write them.
std::string logOf(BrowserKeyboard& keyboard, const BrowserKeyEvent& event) {
    // A log of its own keeps the bytes of any setup presses out of the text compared.
    KeyLog log;
    keyboard.event(event, log);
    // A typed character reads as its code point and the make code it travels with, "U+00F1/27 ";
    // plain bytes read as hex, "E0 48 "; an event that sends nothing reads "(nothing)".
    return log.seen();
}

constexpr std::uint8_t E0 = scan::kPrefixE0, E1 = scan::kPrefixE1;
// A set-1 break code is the make code with the high bit set: A is 1E down and 9E up. A grey key's
// break repeats the E0 before it, so the tables write E0 and then rel() of the code.
constexpr std::uint8_t rel(std::uint8_t code) { return scan::released(code); }

// The byte list is compared whole, so an extra byte fails a case as much as a missing one. The
// name is what a failure prints.
struct Case {
    const char* name;
    std::vector<Step> steps;
    Bytes bytes;
};

TEST(BrowserKeyboard, EventsBecomeSetOneBytes) {
    // Print Screen is the key whose bytes depend on what else is held. Alone it is E0 2A E0 37
    // down and E0 B7 E0 AA up; with Ctrl or Shift the fake shift goes away, leaving E0 37; with
    // Alt it is the single byte 54. The form is fixed at the press, so letting go of Ctrl first
    // must not bring the fake shift into the release. The 102nd and Windows keys are written as
    // numbers, which pins the constants behind the table too.
    const std::vector<Case> cases = {
        {"a letter", {down("KeyA"), up("KeyA")}, {scan::kA, rel(scan::kA)}},
        {"escape", {down("Escape"), up("Escape")}, {scan::kEscape, rel(scan::kEscape)}},
        {"F1 and F12",
         {down("F1"), up("F1"), down("F12"), up("F12")},
         {scan::kF1, rel(scan::kF1), scan::kF12, rel(scan::kF12)}},
        {"shift alone", {down("ShiftLeft"), up("ShiftLeft")}, {scan::kLeftShift, rel(scan::kLeftShift)}},
        {"right shift, right ctrl, right alt",
         {down("ShiftRight"), down("ControlRight"), down("AltRight"), up("AltRight"), up("ControlRight"),
          up("ShiftRight")},
         {scan::kRightShift, E0, scan::kRightCtrl, E0, scan::kRightAlt, E0, rel(scan::kRightAlt), E0,
          rel(scan::kRightCtrl), rel(scan::kRightShift)}},
        {"grey cursor keys carry E0, keypad ones do not",
         {down("ArrowUp"), up("ArrowUp"), down("Numpad8"), up("Numpad8")},
         {E0, scan::kUp, E0, rel(scan::kUp), scan::kKeypad8, rel(scan::kKeypad8)}},
        {"keypad enter and divide are grey, multiply is not",
         {down("NumpadEnter"), down("NumpadDivide"), down("NumpadMultiply")},
         {E0, scan::kKeypadEnter, E0, scan::kKeypadSlash, scan::kKeypadStar}},
        {"the 102nd key and the Windows keys",
         {down("IntlBackslash"), down("MetaLeft"), down("OSRight")},
         {0x56, E0, 0x5B, E0, 0x5C}},
        {"auto-repeat is repeated makes, one break",
         {down("KeyQ"), again("KeyQ"), again("KeyQ"), up("KeyQ")},
         {scan::kQ, scan::kQ, scan::kQ, rel(scan::kQ)}},
        {"pause sends six bytes at the press, nothing at repeat or release",
         {down("Pause"), again("Pause"), up("Pause")},
         {E1, scan::kPauseFirst, scan::kPauseSecond, E1, rel(scan::kPauseFirst), rel(scan::kPauseSecond)}},
        {"ctrl+pause is break",
         {down("ControlLeft"), down("Pause"), up("Pause"), up("ControlLeft")},
         {scan::kCtrl, E0, scan::kBreak, E0, rel(scan::kBreak), rel(scan::kCtrl)}},
        {"print screen alone wraps itself in a fake shift",
         {down("PrintScreen"), up("PrintScreen")},
         {E0, scan::kLeftShift, E0, scan::kPrintScreen, E0, rel(scan::kPrintScreen), E0,
          rel(scan::kLeftShift)}},
        {"ctrl+print screen",
         {down("ControlLeft"), down("PrintScreen"), up("PrintScreen"), up("ControlLeft")},
         {scan::kCtrl, E0, scan::kPrintScreen, E0, rel(scan::kPrintScreen), rel(scan::kCtrl)}},
        {"shift+print screen",
         {down("ShiftRight"), down("PrintScreen")},
         {scan::kRightShift, E0, scan::kPrintScreen}},
        {"alt+print screen is sysrq",
         {down("AltLeft"), down("PrintScreen"), up("PrintScreen")},
         {scan::kAlt, scan::kSysRq, rel(scan::kSysRq)}},
        {"print screen released in the form it was pressed in",
         {down("ControlLeft"), down("PrintScreen"), up("ControlLeft"), up("PrintScreen")},
         {scan::kCtrl, E0, scan::kPrintScreen, rel(scan::kCtrl), E0, rel(scan::kPrintScreen)}},
        {"a keyup for a key never pressed is dropped", {up("KeyA"), up("F1")}, {}},
        // A browser on Windows gets only Print Screen's release, Windows keeping the press.
        {"Print Screen's release alone is its press and release",
         {down("ControlLeft"), up("PrintScreen"), up("ControlLeft")},
         {scan::kCtrl, E0, scan::kPrintScreen, E0, rel(scan::kPrintScreen), rel(scan::kCtrl)}},
        {"keys the PC never had, and no code, send nothing",
         {down("AudioVolumeUp"), down("Lang1"), down("IntlRo"), down("NumpadEqual"), down("Fn"), down(""),
          up("")},
         {}},
        {"a code is matched whole", {down("Key"), down("KeyAA"), down("keya"), down("F1 ")}, {}},
    };
    for (const Case& c : cases) {
        // Several cases end with keys still down, such as the right Shift of "shift+print screen".
        // On a shared keyboard that Shift would change the Print Screen bytes of later cases, and
        // a key pressed again would count as a repeat.
        BrowserKeyboard keyboard;
        EXPECT_EQ(run(keyboard, c.steps), c.bytes) << c.name;
    }
}

// Here it is the answer of event() that matters, not the bytes. It is a different question from
// ownerOf: Tab belongs to the browser there, yet event() answers true for it, since its code is in
// the key table.
TEST(BrowserKeyboard, PcKeysAreMarkedForThePageToKeep) {
    BrowserKeyboard keyboard;
    host::DroppedKeys dropped;
    // Each key stays held on the shared keyboard, which does no harm: for a code in the table the
    // answer is true on a press, a repeat or a release.
    for (const char* code : {"F1", "F5", "Escape", "Space", "Backspace", "Tab", "Pause", "KeyA", "ArrowDown"})
        EXPECT_TRUE(keyboard.event({code, KeyEventType::Down, false, std::nullopt}, dropped)) << code;
    // A release of an unheld key sends nothing, but is still the page's to keep.
    EXPECT_TRUE(keyboard.event({"KeyZ", KeyEventType::Up, false, std::nullopt}, dropped));
    // None of these codes is in the table and no character was typed, so there is nothing to send
    // and the browser keeps its action. The same empty code with a character typed would be taken,
    // as the '€' case further down shows.
    for (const char* code : {"", "AudioVolumeMute", "BrowserBack", "Unidentified"})
        EXPECT_FALSE(keyboard.event({code, KeyEventType::Down, false, std::nullopt}, dropped)) << code;
}

TEST(BrowserKeyboard, LosingTheKeyboardReleasesEveryHeldKeyOnceTheModifiersLast) {
    BrowserKeyboard keyboard;
    // Shift goes down first but must be released last. B has already come up and Pause is complete
    // at its press, so neither may appear among the releases.
    run(keyboard,
        {down("ShiftLeft"), down("F1"), down("ArrowLeft"), down("KeyB"), up("KeyB"), down("Pause")});
    // held() looks the code up in the key table and asks the synthesiser about that key; a code
    // outside the table would answer false.
    EXPECT_TRUE(keyboard.held("ShiftLeft"));
    EXPECT_FALSE(keyboard.held("KeyB"));
    EXPECT_FALSE(keyboard.held("Pause"));  // Pause is never held: it has no break
    KeyLog released;
    keyboard.releaseAll(released);
    // In numbers BB, E0 CB, AA: F1 and the grey Left go up while Shift is still down, then Shift
    // itself.
    EXPECT_EQ(released.bytes, (Bytes{rel(scan::kF1), E0, rel(scan::kLeft), rel(scan::kLeftShift)}));
    // The first call leaves no key held, so a second one, as when a lost focus is followed by a
    // hidden page, sends nothing.
    KeyLog again;
    keyboard.releaseAll(again);
    EXPECT_TRUE(again.bytes.empty());
    // The keyup that comes late, after the focus came back, is dropped.
    EXPECT_EQ(run(keyboard, {up("ShiftLeft")}), Bytes{});
}

// The browser's lock states go to the keyboard with every event that carries them, before its key; the
// lock key's own press carries the state after its toggle, which the PC then takes as it is.
TEST(BrowserKeyboard, EveryEventsLockStatesGoFirst) {
    BrowserKeyboard keyboard;
    // The first member says which locks the report covers, the second which of those are on. So
    // capsOn also states that Num Lock and Scroll Lock are off.
    const LockStates capsOn{host::kAllLocks, shift::kCapsLock}, numOn{host::kAllLocks, shift::kNumLock};
    KeyLog log;
    // No states on an event (a synthetic one) reports none.
    keyboard.event({"KeyA", KeyEventType::Down, false, std::nullopt}, log);
    // An event without states must not be reported as one with every lock off, which would switch
    // off a Caps Lock that is on.
    EXPECT_TRUE(log.locks.empty());
    // A keyup carries states as well as a keydown does, and they are passed on before the code is
    // looked at.
    keyboard.event({"KeyA", KeyEventType::Up, false, capsOn}, log);
    keyboard.event({"NumLock", KeyEventType::Down, false, numOn}, log);
    // A key the PC never had still brings its lock states, though it sends no bytes: the report
    // comes before the table lookup that ends the event.
    keyboard.event({"AudioVolumeUp", KeyEventType::Down, false, capsOn}, log);
    EXPECT_EQ(log.locks, (std::vector<LockStates>{capsOn, numOn, capsOn}));
    // The NumLock press sends its make code even though its report already holds the new state;
    // the volume key adds nothing.
    EXPECT_EQ(log.bytes, (Bytes{scan::kA, rel(scan::kA), scan::kNumLock}));
}

// What the key typed where the PC would not type the same on that key travels with the key's make.
TEST(BrowserKeyboard, ACharacterThePcWouldNotTypeOnItsKeyIsTypedOnIt) {
    // The event has no modifier fields, so event() asks the synthesiser which modifiers are down.
    // A case that needs Shift, Ctrl or Alt therefore has to press it in the steps before.
    struct CharacterCase {
        const char* name;
        std::vector<Step> before;
        BrowserKeyEvent event;
        std::string log;
    };
    // The same '@' on Digit2 shows the rule. With Shift held the US layout types it there too, so
    // the bare make code 03 goes out. With the right Alt, or Ctrl and Alt together, it is the
    // layout's own character and goes out as U+0040 with 03. Ctrl or Alt alone makes a command,
    // where the key counts and an ASCII character is ignored: Ctrl with 'a' on KeyQ sends 10.
    const std::vector<CharacterCase> cases = {
        {"ñ on the key right of L",
         {},
         {"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'},
         "U+00F1/27 "},
        {"á, a dead key's result, on A",
         {},
         {"KeyA", KeyEventType::Down, false, std::nullopt, U'á'},
         "U+00E1/1E "},
        {"€ with no key the PC had", {}, {"", KeyEventType::Down, false, std::nullopt, U'€'}, "U+20AC/00 "},
        // Firefox gives "" and WebKit "Unidentified" for a character with no key of its own: typed as
        // itself, as a host's character with no key is everywhere.
        {"an 'a' with no code", {}, {"", KeyEventType::Down, false, std::nullopt, U'a'}, "U+0061/00 "},
        {"an 'A' with an unidentified code",
         {},
         {"Unidentified", KeyEventType::Down, false, std::nullopt, U'A'},
         "U+0041/00 "},
        {"no code and no character is nothing",
         {},
         {"", KeyEventType::Down, false, std::nullopt, 0},
         "(nothing)"},
        {"Alt+F is the key with Alt",
         {down("AltLeft")},
         {"KeyF", KeyEventType::Down, false, std::nullopt, U'f'},
         "21 "},
        {"a dead key types nothing",
         {},
         {"Quote", KeyEventType::Down, false, std::nullopt, host::kTypesNothing},
         "U+FFFF/28 "},
        {"the US layout's own character is the key's",
         {},
         {"KeyQ", KeyEventType::Down, false, std::nullopt, U'q'},
         "10 "},
        {"a letter in either case (Caps Lock is the PC's)",
         {},
         {"KeyQ", KeyEventType::Down, false, std::nullopt, U'Q'},
         "10 "},
        {"with Shift as the PC has it",
         {down("ShiftLeft")},
         {"Digit2", KeyEventType::Down, false, std::nullopt, U'@'},
         "03 "},
        {"another layout's character: '+' on a German keyboard",
         {},
         {"BracketRight", KeyEventType::Down, false, std::nullopt, U'+'},
         "U+002B/1B "},
        {"'&' on a French one", {}, {"Digit1", KeyEventType::Down, false, std::nullopt, U'&'}, "U+0026/02 "},
        {"'<' on the 102nd key",
         {},
         {"IntlBackslash", KeyEventType::Down, false, std::nullopt, U'<'},
         "U+003C/56 "},
        {"AltGr's '@' on a Spanish 2",
         {down("AltRight")},
         {"Digit2", KeyEventType::Down, false, std::nullopt, U'@'},
         "U+0040/03 "},
        {"and as Windows reports AltGr, Ctrl with Alt",
         {down("ControlLeft"), down("AltRight")},
         {"Digit2", KeyEventType::Down, false, std::nullopt, U'@'},
         "U+0040/03 "},
        {"Ctrl alone keeps the key: Ctrl+A on a French A",
         {down("ControlLeft")},
         {"KeyQ", KeyEventType::Down, false, std::nullopt, U'a'},
         "10 "},
        {"a character on a keyup is nothing more",
         {down("KeyA")},
         {"KeyA", KeyEventType::Up, false, std::nullopt, U'á'},
         "9E "},
        {"a grey key keeps its bytes",
         {},
         {"ArrowUp", KeyEventType::Down, false, std::nullopt, U'↑'},
         "E0 48 "},
    };
    for (const CharacterCase& c : cases) {
        BrowserKeyboard keyboard;
        // The setup's bytes are discarded; what it leaves behind is the held modifiers.
        run(keyboard, c.before);
        EXPECT_EQ(logOf(keyboard, c.event), c.log) << c.name;
    }
    // The key that typed ñ is held: its release is the key's break code, and a lost focus releases it.
    BrowserKeyboard keyboard;
    host::DroppedKeys dropped;
    // The character belongs to the press alone. The key is held under its own code, so its release
    // is A7, the break of 27, whatever was typed on it.
    keyboard.event({"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'}, dropped);
    EXPECT_EQ(run(keyboard, {up("Semicolon")}), Bytes{rel(scan::kSemicolon)});
    // Pressed again because the release just above ended the hold, and releaseAll() needs a held
    // key to let go of.
    keyboard.event({"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'}, dropped);
    KeyLog lost;
    keyboard.releaseAll(lost);
    EXPECT_EQ(lost.bytes, Bytes{rel(scan::kSemicolon)});
}

// Whose each keydown is: the magazine's keys, the browser's chords, and the modifiers that wait for the
// next key.
TEST(BrowserKeyboard, TheBrowserKeepsItsKeys) {
    constexpr auto M = KeyOwner::Magazine, B = KeyOwner::Browser, H = KeyOwner::HeldBack;
    struct OwnerCase {
        const char* name;
        KeyChord chord;
        KeyOwner owner;
    };
    // KeyChord is filled by position: code, Shift, Ctrl, Alt, ⌘, AltGraph, the typed character,
    // the selection. Reordering its members would silently change what these helpers and the table
    // below mean.
    const auto ctrl = [](const char* code, bool selection = false) {
        return KeyChord{code, false, true, false, false, false, 0, selection};
    };
    const auto alt = [](const char* code, char32_t typed = 0) {
        return KeyChord{code, false, false, true, false, false, typed};
    };
    const auto command = [](const char* code) { return KeyChord{code, false, false, false, true}; };
    // The first matching rule decides, so many cases guard the order. ⌘ with F1 is the browser's
    // because the ⌘ rule stands before the one for F1 to F5. Shift alone is the magazine's, but
    // with Ctrl held it misses the rule for unmodified keys and falls to the one that holds it
    // back. Ctrl+C with a selection matches no magazine rule and drops to the browser at the end.
    // With Ctrl and Alt on KeyQ, '@' is a typed character and the magazine's, while 'q' is the
    // key's own letter and stays a browser chord.
    const std::vector<OwnerCase> cases = {
        {"a letter alone", {"KeyA", false, false, false, false, false, U'a'}, M},
        {"a letter with Shift", {"KeyA", true, false, false, false, false, U'A'}, M},
        {"F5 alone is the farewell", {"F5"}, M},
        {"Escape", {"Escape"}, M},
        {"Shift alone", {"ShiftLeft", true}, M},
        {"Print Screen alone", {"PrintScreen"}, M},
        {"a character with no code", {"", false, false, false, false, false, U'ñ'}, M},
        {"AltGr on its own reports AltGraph", {"Digit2", false, false, false, false, true, U'@'}, M},
        {"Tab moves the focus", {"Tab"}, B},
        {"Shift+Tab too", {"Tab", true}, B},
        {"F6, the address bar", {"F6"}, B},
        {"F11, full screen", {"F11"}, B},
        {"F12, the developer tools", {"F12"}, B},
        {"Ctrl+R reloads", ctrl("KeyR"), B},
        {"Ctrl+L, the address bar", ctrl("KeyL"), B},
        {"Ctrl+F, search", ctrl("KeyF"), B},
        {"Ctrl+P, print", ctrl("KeyP"), B},
        {"Ctrl+A, select all", ctrl("KeyA"), B},
        {"Ctrl+plus, zoom", ctrl("Equal"), B},
        {"Ctrl+Shift+I", {"KeyI", true, true}, B},
        {"Alt+Left, back", alt("ArrowLeft"), B},
        {"Alt+F, the menu", alt("KeyF", U'f'), B},
        {"⌘R", command("KeyR"), B},
        {"⌘L", command("KeyL"), B},
        {"⌘ alone", command("MetaLeft"), B},
        {"⌘ with F1", command("F1"), B},
        {"the Windows key", {"MetaLeft", false, false, false, true}, B},
        {"Ctrl+C with a selection copies", ctrl("KeyC", true), B},
        {"Ctrl+Insert copies too", ctrl("Insert", true), B},
        {"Ctrl+C without a selection is the PC's", ctrl("KeyC"), M},
        {"Ctrl+F1", ctrl("F1"), M},
        {"Alt+F2", alt("F2"), M},
        {"Ctrl+Alt+Shift+F5", {"F5", true, true, true}, M},
        {"Ctrl+Num Lock, Pause", ctrl("NumLock"), M},
        {"Ctrl+Pause, Break", ctrl("Pause"), M},
        {"Ctrl+Print Screen, printer echo", ctrl("PrintScreen"), M},
        {"Ctrl+keypad *", ctrl("NumpadMultiply"), M},
        {"Alt+Print Screen is the browser's", alt("PrintScreen"), B},
        {"Option's å", alt("KeyA", U'å'), M},
        {"Option's dead accent", alt("KeyE", host::kTypesNothing), M},
        // Option alone is Alt to the console: ASCII with it is the key with Alt, the browser's chord.
        {"Option's '|' on a German Mac's 7", alt("Digit7", U'|'), B},
        {"Windows's AltGr, Ctrl with Alt, typing @", {"KeyQ", false, true, true, false, false, U'@'}, M},
        {"Ctrl with Alt typing the key's own letter", {"KeyQ", false, true, true, false, false, U'q'}, B},
        {"Ctrl pressed waits", ctrl("ControlLeft"), H},
        {"Alt pressed waits", alt("AltLeft"), H},
        {"AltGr pressed waits", {"AltRight", false, false, false, false, true}, H},
        {"Shift joining Ctrl waits", {"ShiftLeft", true, true}, H},
    };
    // ownerOf() keeps nothing between calls, so no keyboard is needed: each chord states its
    // modifiers in full, a pressed modifier's own flag included.
    for (const OwnerCase& c : cases) EXPECT_EQ(ownerOf(c.chord), c.owner) << c.name;
}

// The bytes reach the console's keyboard: a lock state ends no wait and shapes the letter, and the lock
// key's press does not toggle it again; a character typed beyond ASCII is buffered as itself, and a dead
// key's press buffers nothing before the character it composes.
TEST(BrowserKeyboard, BytesAndLocksMeetTheConsole) {
    // The platform comes first, then the console, then the sink on the console's keyboard. Locals
    // are destroyed in reverse, so each outlives what is built on it.
    scripted::ScriptedPlatform platform;
    auto console = console::startConsole(platform);
    BrowserKeyboard keys;
    host::ConsoleKeys sink(console->keyboard());
    auto send = [&](const BrowserKeyEvent& event) { keys.event(event, sink); };
    // Here none is a report that the three locks are off, unlike std::nullopt, which reports
    // nothing and leaves the console's locks as they were.
    const LockStates capsOn{host::kAllLocks, shift::kCapsLock}, none{host::kAllLocks, 0};
    // The report arrives before the key, so this first A is already shaped by Caps Lock and reads
    // back as 'A'.
    send({"KeyA", KeyEventType::Down, false, capsOn});
    send({"KeyA", KeyEventType::Up, false, std::nullopt});
    // The report turns Caps Lock off, and the press that follows must not turn it on again; if it
    // did, the next A would read 'A' instead of 'a'.
    send({"CapsLock", KeyEventType::Down, false, none});  // the press that turned it off
    send({"CapsLock", KeyEventType::Up, false, none});
    // This A is not released again, so the press that types á below falls on a key still held.
    send({"KeyA", KeyEventType::Down, false, std::nullopt});
    send({"ArrowDown", KeyEventType::Down, false, std::nullopt});
    send({"F1", KeyEventType::Down, false, std::nullopt});
    send({"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'});
    // A dead key goes down with a mark that it types nothing. Without it the console would buffer
    // the US apostrophe of this key ahead of the á.
    send({"Quote", KeyEventType::Down, false, std::nullopt, host::kTypesNothing});
    send({"Quote", KeyEventType::Up, false, std::nullopt});
    send({"KeyA", KeyEventType::Down, false, std::nullopt, U'á'});
    // Keys come out in the order they were pressed. The releases, the Caps Lock press and the dead
    // key take no place among them.
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::character('A'));
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::character('a'));
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::extendedKey(scan::kDown));
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::extendedKey(scan::kF1));
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::character(0xA4));  // ñ in code page 437
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::character(0xA0));  // á, once
    // An empty KeyString means the buffer has run dry, which proves that á went in once and
    // nothing came after it.
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString{});
}

}  // namespace
}  // namespace brumeda::web

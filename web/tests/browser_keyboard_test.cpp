// Browser key events to PC set-1 bytes: one table of event sequences and the bytes they send, then the
// held-key and lock-state rules, and the bytes meeting the console's keyboard.
#include "web/browser_keyboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/scan_codes.hpp"
#include "scripted/scripted_platform.hpp"

namespace brumeda::web {
namespace {

namespace scan = console::scan;
using Bytes = std::vector<std::uint8_t>;

struct Step {
    std::string code;
    KeyEventType type;
    bool repeat = false;
};
Step down(std::string code) { return {std::move(code), KeyEventType::Down}; }
Step up(std::string code) { return {std::move(code), KeyEventType::Up}; }
Step again(std::string code) { return {std::move(code), KeyEventType::Down, true}; }

Bytes run(BrowserKeyboard& keyboard, const std::vector<Step>& steps) {
    Bytes all;
    for (const Step& step : steps) {
        const Translation t =
            keyboard.translate(BrowserKeyEvent{step.code, step.type, step.repeat, std::nullopt});
        all.insert(all.end(), t.bytes.view().begin(), t.bytes.view().end());
    }
    return all;
}

constexpr std::uint8_t E0 = scan::kPrefixE0, E1 = scan::kPrefixE1;
constexpr std::uint8_t rel(std::uint8_t code) { return scan::released(code); }

struct Case {
    const char* name;
    std::vector<Step> steps;
    Bytes bytes;
};

TEST(BrowserKeyboard, EventsBecomeSetOneBytes) {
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
        {"a keyup for a key never pressed is dropped", {up("KeyA"), up("F1"), up("PrintScreen")}, {}},
        {"keys the PC never had, and no code, send nothing",
         {down("AudioVolumeUp"), down("Lang1"), down("IntlRo"), down("NumpadEqual"), down("Fn"), down(""),
          up("")},
         {}},
        {"a code is matched whole", {down("Key"), down("KeyAA"), down("keya"), down("F1 ")}, {}},
    };
    for (const Case& c : cases) {
        BrowserKeyboard keyboard;
        EXPECT_EQ(run(keyboard, c.steps), c.bytes) << c.name;
    }
}

TEST(BrowserKeyboard, PcKeysAreMarkedForThePageToKeep) {
    BrowserKeyboard keyboard;
    for (const char* code : {"F1", "F5", "Escape", "Space", "Backspace", "Tab", "Pause", "KeyA", "ArrowDown"})
        EXPECT_TRUE(keyboard.translate({code, KeyEventType::Down, false, std::nullopt}).pcKey) << code;
    // A release of an unheld key sends nothing, but is still the page's to keep.
    EXPECT_TRUE(keyboard.translate({"KeyZ", KeyEventType::Up, false, std::nullopt}).pcKey);
    for (const char* code : {"", "AudioVolumeMute", "BrowserBack", "Unidentified"})
        EXPECT_FALSE(keyboard.translate({code, KeyEventType::Down, false, std::nullopt}).pcKey) << code;
}

TEST(BrowserKeyboard, LosingTheKeyboardReleasesEveryHeldKeyOnce) {
    BrowserKeyboard keyboard;
    run(keyboard,
        {down("ShiftLeft"), down("F1"), down("ArrowLeft"), down("KeyB"), up("KeyB"), down("Pause")});
    EXPECT_TRUE(keyboard.held("ShiftLeft"));
    EXPECT_FALSE(keyboard.held("KeyB"));
    EXPECT_FALSE(keyboard.held("Pause"));  // Pause is never held: it has no break
    const ScanBytes released = keyboard.releaseAll();
    const Bytes bytes(released.view().begin(), released.view().end());
    EXPECT_EQ(bytes, (Bytes{rel(scan::kLeftShift), rel(scan::kF1), E0, rel(scan::kLeft)}));
    EXPECT_TRUE(keyboard.releaseAll().empty());
    // The keyup that comes late, after the focus came back, is dropped.
    EXPECT_EQ(run(keyboard, {up("ShiftLeft")}), Bytes{});
}

TEST(BrowserKeyboard, LockStatesAreTakenFromTheFirstEventAndAfterFocusReturns) {
    BrowserKeyboard keyboard;
    const LockStates capsOn{true, false, false}, numOn{false, true, false};
    // No states on an event (a synthetic one) sets nothing and leaves the states still to take.
    EXPECT_FALSE(keyboard.translate({"KeyA", KeyEventType::Down, false, std::nullopt}).locks);
    Translation first = keyboard.translate({"KeyA", KeyEventType::Up, false, capsOn});
    ASSERT_TRUE(first.locks);
    EXPECT_EQ(*first.locks, capsOn);
    EXPECT_EQ(first.bytes.view().size(), 1u);  // the release still goes out
    // Later events follow the console's own toggling, not the browser's word.
    EXPECT_FALSE(keyboard.translate({"KeyA", KeyEventType::Down, false, numOn}).locks);
    keyboard.releaseAll();
    Translation back = keyboard.translate({"KeyS", KeyEventType::Down, false, numOn});
    ASSERT_TRUE(back.locks);
    EXPECT_EQ(*back.locks, numOn);
}

TEST(BrowserKeyboard, ALockKeyFirstIsTakenAsBeforeItsOwnToggle) {
    BrowserKeyboard keyboard;
    // The browser reports Caps Lock on at the press that turned it on; the console toggles it at the make.
    Translation t =
        keyboard.translate({"CapsLock", KeyEventType::Down, false, LockStates{true, true, false}});
    ASSERT_TRUE(t.locks);
    EXPECT_EQ(*t.locks, (LockStates{false, true, false}));
    EXPECT_EQ(Bytes(t.bytes.view().begin(), t.bytes.view().end()), Bytes{scan::kCapsLock});
}

// Characters the US layout has no key for: taken as typed on the key that typed them.
TEST(BrowserKeyboard, ACharacterBeyondAsciiIsTypedOnItsKey) {
    struct CharacterCase {
        const char* name;
        BrowserKeyEvent event;
        std::optional<char32_t> character;
        std::uint8_t make;
        Bytes bytes;
    };
    const std::vector<CharacterCase> cases = {
        {"ñ on the key right of L",
         {"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'},
         U'ñ',
         scan::kSemicolon,
         {}},
        {"á, a dead key's result, on A",
         {"KeyA", KeyEventType::Down, false, std::nullopt, U'á'},
         U'á',
         scan::kA,
         {}},
        {"€ with no key the PC had", {"", KeyEventType::Down, false, std::nullopt, U'€'}, U'€', 0, {}},
        {"an ASCII character is the US key's",
         {"KeyQ", KeyEventType::Down, false, std::nullopt, U'@'},
         std::nullopt,
         0,
         {scan::kQ}},
        {"a character on a keyup is nothing more",
         {"KeyA", KeyEventType::Up, false, std::nullopt, U'á'},
         std::nullopt,
         0,
         {}},
        {"a grey key keeps its bytes",
         {"ArrowUp", KeyEventType::Down, false, std::nullopt, U'↑'},
         std::nullopt,
         0,
         {E0, scan::kUp}},
    };
    for (const CharacterCase& c : cases) {
        BrowserKeyboard keyboard;
        const Translation t = keyboard.translate(c.event);
        EXPECT_EQ(t.character, c.character) << c.name;
        EXPECT_EQ(t.characterMake, c.make) << c.name;
        EXPECT_EQ(Bytes(t.bytes.view().begin(), t.bytes.view().end()), c.bytes) << c.name;
        EXPECT_TRUE(t.pcKey) << c.name;
    }
    // The key that typed ñ is held: its release is the key's break code, and a lost focus releases it.
    BrowserKeyboard keyboard;
    keyboard.translate({"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'});
    EXPECT_EQ(run(keyboard, {up("Semicolon")}), Bytes{rel(scan::kSemicolon)});
    keyboard.translate({"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'});
    const ScanBytes lost = keyboard.releaseAll();
    EXPECT_EQ(Bytes(lost.view().begin(), lost.view().end()), Bytes{rel(scan::kSemicolon)});
}

// The bytes reach the console's keyboard: a lock state set directly ends no wait and shapes the letter;
// a character typed beyond ASCII is buffered as itself.
TEST(BrowserKeyboard, BytesAndLocksMeetTheConsole) {
    scripted::ScriptedPlatform platform;
    auto console = console::startConsole(platform);
    BrowserKeyboard keys;
    auto send = [&](const BrowserKeyEvent& event) {
        const Translation t = keys.translate(event);
        if (t.locks)
            console->keyboard().setLocks(
                console::shift::kCapsLock | console::shift::kNumLock | console::shift::kScrollLock,
                (t.locks->capsLock ? console::shift::kCapsLock : 0) |
                    (t.locks->numLock ? console::shift::kNumLock : 0) |
                    (t.locks->scrollLock ? console::shift::kScrollLock : 0));
        for (std::uint8_t b : t.bytes.view()) console->keyboard().onKeystroke(b);
        if (t.character) console->keyboard().onCharacterKey(*t.character, t.characterMake);
    };
    const std::uint32_t before = console->arrivalCount();
    console->keyboard().setLocks(console::shift::kCapsLock, console::shift::kCapsLock);
    EXPECT_EQ(console->arrivalCount(), before);
    send({"KeyA", KeyEventType::Down, false, LockStates{true, false, false}});
    send({"KeyA", KeyEventType::Up, false, std::nullopt});
    send({"ArrowDown", KeyEventType::Down, false, std::nullopt});
    send({"F1", KeyEventType::Down, false, std::nullopt});
    send({"Semicolon", KeyEventType::Down, false, std::nullopt, U'ñ'});
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::character('A'));
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::extendedKey(scan::kDown));
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::extendedKey(scan::kF1));
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString::character(0xA4));  // ñ in code page 437
    EXPECT_EQ(console->keyboard().readKey(), console::KeyString{});
}

}  // namespace
}  // namespace brumeda::web

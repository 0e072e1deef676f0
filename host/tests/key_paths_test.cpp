// One physical keyboard, every host's way of reporting it: the same presses and releases through each
// back end's key translation give the keyboard the same bytes. A column is one host's path; a row of the
// board names a key the way each host does. Hosts that report every press and release (the browser, the
// Windows console) and terminals that report modifiers in every key's report (kitty) meet here. Another host
// joins with one more field in the board (its name for each key) and one more column (a KeyPath that reports
// the actions as that host would).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/tests/console_fixture.hpp"
#include "host/console_keys.hpp"
#include "host/tests/key_log.hpp"
#include "terminal/terminal_input_decoder.hpp"
#include "web/browser_keyboard.hpp"
#include "windows/key_record.hpp"

namespace brumeda::host {
namespace {

using testing::KeyLog;

// A key of the 105-key (ISO, US layout) keyboard as each host names it.
struct BoardKey {
    std::string_view name;
    // KeyboardEvent.code.
    std::string_view browser;
    // kitty's report: its number and final ('u', '~', or the letter of `CSI 1;m X`).
    std::uint32_t kittyNumber;
    char kittyFinal;
    // The Windows console's key record: the scan code (0xE0.. for the keys it marks ENHANCED_KEY) and the
    // virtual key where the scan code alone does not name the key (Print Screen, Pause, Num Lock).
    struct {
        std::uint16_t scan;
        std::uint16_t virtualKey;
    } windows;
};

// clang-format off
constexpr BoardKey kBoard[] = {
    {"Escape", "Escape", 27, 'u', {0x01, 0}}, {"F1", "F1", 1, 'P', {0x3B, 0}},
    {"F2", "F2", 1, 'Q', {0x3C, 0}}, {"F3", "F3", 13, '~', {0x3D, 0}}, {"F4", "F4", 1, 'S', {0x3E, 0}},
    {"F5", "F5", 15, '~', {0x3F, 0}}, {"F6", "F6", 17, '~', {0x40, 0}}, {"F7", "F7", 18, '~', {0x41, 0}},
    {"F8", "F8", 19, '~', {0x42, 0}}, {"F9", "F9", 20, '~', {0x43, 0}}, {"F10", "F10", 21, '~', {0x44, 0}},
    {"F11", "F11", 23, '~', {0x57, 0}}, {"F12", "F12", 24, '~', {0x58, 0}},
    {"Print Screen", "PrintScreen", 57361, 'u', {0xE037, 0x2C}},
    {"Scroll Lock", "ScrollLock", 57359, 'u', {0x46, 0}}, {"Pause", "Pause", 57362, 'u', {0x45, 0x13}},
    {"`", "Backquote", '`', 'u', {0x29, 0}}, {"1", "Digit1", '1', 'u', {0x02, 0}},
    {"2", "Digit2", '2', 'u', {0x03, 0}}, {"3", "Digit3", '3', 'u', {0x04, 0}},
    {"4", "Digit4", '4', 'u', {0x05, 0}}, {"5", "Digit5", '5', 'u', {0x06, 0}},
    {"6", "Digit6", '6', 'u', {0x07, 0}}, {"7", "Digit7", '7', 'u', {0x08, 0}},
    {"8", "Digit8", '8', 'u', {0x09, 0}}, {"9", "Digit9", '9', 'u', {0x0A, 0}},
    {"0", "Digit0", '0', 'u', {0x0B, 0}}, {"-", "Minus", '-', 'u', {0x0C, 0}},
    {"=", "Equal", '=', 'u', {0x0D, 0}}, {"Backspace", "Backspace", 127, 'u', {0x0E, 0}},
    {"Tab", "Tab", 9, 'u', {0x0F, 0}}, {"Q", "KeyQ", 'q', 'u', {0x10, 0}},
    {"W", "KeyW", 'w', 'u', {0x11, 0}}, {"E", "KeyE", 'e', 'u', {0x12, 0}},
    {"R", "KeyR", 'r', 'u', {0x13, 0}}, {"T", "KeyT", 't', 'u', {0x14, 0}},
    {"Y", "KeyY", 'y', 'u', {0x15, 0}}, {"U", "KeyU", 'u', 'u', {0x16, 0}},
    {"I", "KeyI", 'i', 'u', {0x17, 0}}, {"O", "KeyO", 'o', 'u', {0x18, 0}},
    {"P", "KeyP", 'p', 'u', {0x19, 0}}, {"[", "BracketLeft", '[', 'u', {0x1A, 0}},
    {"]", "BracketRight", ']', 'u', {0x1B, 0}}, {"\\", "Backslash", '\\', 'u', {0x2B, 0}},
    {"Caps Lock", "CapsLock", 57358, 'u', {0x3A, 0}}, {"A", "KeyA", 'a', 'u', {0x1E, 0}},
    {"S", "KeyS", 's', 'u', {0x1F, 0}}, {"D", "KeyD", 'd', 'u', {0x20, 0}},
    {"F", "KeyF", 'f', 'u', {0x21, 0}}, {"G", "KeyG", 'g', 'u', {0x22, 0}},
    {"H", "KeyH", 'h', 'u', {0x23, 0}}, {"J", "KeyJ", 'j', 'u', {0x24, 0}},
    {"K", "KeyK", 'k', 'u', {0x25, 0}}, {"L", "KeyL", 'l', 'u', {0x26, 0}},
    {";", "Semicolon", ';', 'u', {0x27, 0}}, {"'", "Quote", '\'', 'u', {0x28, 0}},
    {"Enter", "Enter", 13, 'u', {0x1C, 0}}, {"Left Shift", "ShiftLeft", 57441, 'u', {0x2A, 0}},
    {"102nd key", "IntlBackslash", '<', 'u', {0x56, 0}}, {"Z", "KeyZ", 'z', 'u', {0x2C, 0}},
    {"X", "KeyX", 'x', 'u', {0x2D, 0}}, {"C", "KeyC", 'c', 'u', {0x2E, 0}},
    {"V", "KeyV", 'v', 'u', {0x2F, 0}}, {"B", "KeyB", 'b', 'u', {0x30, 0}},
    {"N", "KeyN", 'n', 'u', {0x31, 0}}, {"M", "KeyM", 'm', 'u', {0x32, 0}},
    {",", "Comma", ',', 'u', {0x33, 0}}, {".", "Period", '.', 'u', {0x34, 0}},
    {"/", "Slash", '/', 'u', {0x35, 0}}, {"Right Shift", "ShiftRight", 57447, 'u', {0x36, 0}},
    {"Left Ctrl", "ControlLeft", 57442, 'u', {0x1D, 0}},
    {"Left Windows", "MetaLeft", 57444, 'u', {0xE05B, 0}}, {"Left Alt", "AltLeft", 57443, 'u', {0x38, 0}},
    {"Space", "Space", ' ', 'u', {0x39, 0}}, {"Right Alt", "AltRight", 57449, 'u', {0xE038, 0}},
    {"Right Windows", "MetaRight", 57450, 'u', {0xE05C, 0}}, {"Menu", "ContextMenu", 57363, 'u', {0xE05D, 0}},
    {"Right Ctrl", "ControlRight", 57448, 'u', {0xE01D, 0}}, {"Insert", "Insert", 2, '~', {0xE052, 0}},
    {"Home", "Home", 1, 'H', {0xE047, 0}}, {"Page Up", "PageUp", 5, '~', {0xE049, 0}},
    {"Delete", "Delete", 3, '~', {0xE053, 0}}, {"End", "End", 1, 'F', {0xE04F, 0}},
    {"Page Down", "PageDown", 6, '~', {0xE051, 0}}, {"Up", "ArrowUp", 1, 'A', {0xE048, 0}},
    {"Left", "ArrowLeft", 1, 'D', {0xE04B, 0}}, {"Down", "ArrowDown", 1, 'B', {0xE050, 0}},
    {"Right", "ArrowRight", 1, 'C', {0xE04D, 0}}, {"Num Lock", "NumLock", 57360, 'u', {0xE045, 0x90}},
    {"keypad /", "NumpadDivide", 57410, 'u', {0xE035, 0}},
    {"keypad *", "NumpadMultiply", 57411, 'u', {0x37, 0}},
    {"keypad -", "NumpadSubtract", 57412, 'u', {0x4A, 0}}, {"keypad 7", "Numpad7", 57406, 'u', {0x47, 0}},
    {"keypad 8", "Numpad8", 57407, 'u', {0x48, 0}}, {"keypad 9", "Numpad9", 57408, 'u', {0x49, 0}},
    {"keypad +", "NumpadAdd", 57413, 'u', {0x4E, 0}}, {"keypad 4", "Numpad4", 57403, 'u', {0x4B, 0}},
    {"keypad 5", "Numpad5", 57404, 'u', {0x4C, 0}}, {"keypad 6", "Numpad6", 57405, 'u', {0x4D, 0}},
    {"keypad 1", "Numpad1", 57400, 'u', {0x4F, 0}}, {"keypad 2", "Numpad2", 57401, 'u', {0x50, 0}},
    {"keypad 3", "Numpad3", 57402, 'u', {0x51, 0}}, {"keypad Enter", "NumpadEnter", 57414, 'u', {0xE01C, 0}},
    {"keypad 0", "Numpad0", 57399, 'u', {0x52, 0}}, {"keypad .", "NumpadDecimal", 57409, 'u', {0x53, 0}},
};
// clang-format on
static_assert(std::size(kBoard) == 105);

// What the board's keys type on the US layout, alone and with Shift ('<' and '>' on the 102nd key); the
// letters are the keys named by one capital.
struct Typing {
    std::string_view key;
    char alone;
    char shifted;
};
// clang-format off
constexpr Typing kTyping[] = {
    {"`", '`', '~'}, {"1", '1', '!'}, {"2", '2', '@'}, {"3", '3', '#'}, {"4", '4', '$'}, {"5", '5', '%'},
    {"6", '6', '^'}, {"7", '7', '&'}, {"8", '8', '*'}, {"9", '9', '('}, {"0", '0', ')'}, {"-", '-', '_'},
    {"=", '=', '+'}, {"[", '[', '{'}, {"]", ']', '}'}, {"\\", '\\', '|'}, {";", ';', ':'}, {"'", '\'', '"'},
    {",", ',', '<'}, {".", '.', '>'}, {"/", '/', '?'}, {"Space", ' ', ' '}, {"102nd key", '<', '>'},
    {"keypad /", '/', '/'}, {"keypad *", '*', '*'}, {"keypad -", '-', '-'}, {"keypad +", '+', '+'},
};
// clang-format on

bool isLetter(std::string_view key) { return key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z'; }

// The modifiers and locks a host reports with a key.
struct Held {
    bool shift, ctrl, alt, caps, num;
};

// KeyboardEvent.key when it is one character: what the key types, which Ctrl and Alt leave as it is on
// the US layout; the keypad's digits and point only with Num Lock on and no Shift. 0 for a key's name.
char32_t browserKey(std::string_view key, Held held) {
    if (isLetter(key)) return static_cast<char32_t>(held.shift != held.caps ? key[0] : key[0] - 'A' + 'a');
    for (const Typing& typing : kTyping)
        if (typing.key == key) return static_cast<char32_t>(held.shift ? typing.shifted : typing.alone);
    if (key.substr(0, 7) == "keypad " && key.size() == 8 && held.num && !held.shift &&
        (key[7] == '.' || (key[7] >= '0' && key[7] <= '9')))
        return static_cast<char32_t>(key[7]);
    return 0;
}

// A console key record's uChar: the browser's character, the control characters of Enter, Tab, Backspace
// and Escape, and with Ctrl those the console gives the letters, '[', ']', '\' and Backspace (DEL).
char16_t consoleCharacter(std::string_view key, Held held) {
    if (key == "Enter" || key == "keypad Enter") return held.ctrl ? 0x0A : 0x0D;
    if (key == "Tab") return held.ctrl ? 0 : 0x09;
    if (key == "Escape") return 0x1B;
    if (key == "Backspace") return held.ctrl ? 0x7F : 0x08;
    if (held.ctrl && !held.alt) {
        if (isLetter(key)) return static_cast<char16_t>(key[0] - 'A' + 1);
        if (key == "[") return 0x1B;
        if (key == "\\") return 0x1C;
        if (key == "]") return 0x1D;
        if (key == "Space") return u' ';
        return 0;
    }
    if (held.ctrl && held.alt) return 0;  // the US layout types nothing with AltGr
    return static_cast<char16_t>(browserKey(key, held));
}

const BoardKey& boardKey(std::string_view name) {
    for (const BoardKey& key : kBoard)
        if (key.name == name) return key;
    ADD_FAILURE() << "no key " << name << " on the board";
    return kBoard[0];
}

// What the reader's fingers do.
struct Action {
    enum class Kind { Down, Up, KeyboardLost } kind;
    std::string_view key;
};
Action down(std::string_view key) { return {Action::Kind::Down, key}; }
Action up(std::string_view key) { return {Action::Kind::Up, key}; }
Action lost() { return {Action::Kind::KeyboardLost, {}}; }

// One host's way from the fingers to the keyboard. Keys held and locks turned on are the host's own
// bookkeeping, which each path keeps as its host would.
class KeyPath {
public:
    virtual ~KeyPath() = default;
    // A key goes down (again while held: the host's auto-repeat) or up, or the program loses the keyboard.
    virtual void act(const Action& action, KeySink& out) = 0;

protected:
    // The host's side: which keys are down and which locks are on, after the action.
    void follow(const Action& action) {
        if (action.kind == Action::Kind::KeyboardLost) {
            down_.clear();
            return;
        }
        if (action.kind == Action::Kind::Up) {
            down_.erase(std::string(action.key));
            return;
        }
        repeat_ = down_.count(std::string(action.key)) > 0;
        down_.insert(std::string(action.key));
        if (repeat_) return;
        if (action.key == "Caps Lock") caps_ = !caps_;
        if (action.key == "Num Lock") num_ = !num_;
        if (action.key == "Scroll Lock") scroll_ = !scroll_;
    }
    bool isDown(std::string_view key) const { return down_.count(std::string(key)) > 0; }
    Held held() const {
        return Held{isDown("Left Shift") || isDown("Right Shift"),
                    isDown("Left Ctrl") || isDown("Right Ctrl"), isDown("Left Alt") || isDown("Right Alt"),
                    caps_, num_};
    }
    std::set<std::string> down_;
    bool repeat_ = false;
    bool caps_ = false, num_ = false, scroll_ = false;
};

// kitty with flags 15: every press, repeat and release reported, the modifiers and the locks in each.
class KittyPath final : public KeyPath {
public:
    void act(const Action& action, KeySink& out) override {
        if (action.kind == Action::Kind::KeyboardLost) {
            decoder_.releaseAll(out);
            follow(action);
            return;
        }
        follow(action);
        const BoardKey& key = boardKey(action.key);
        const int event = action.kind == Action::Kind::Up ? 3 : repeat_ ? 2 : 1;
        std::string report =
            "\x1b[" + std::to_string(key.kittyFinal == 'u' || key.kittyFinal == '~' ? key.kittyNumber : 1u);
        report += ";" + std::to_string(1 + modifierBits()) + ":" + std::to_string(event) + key.kittyFinal;
        decoder_.feed(std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()), 0, out);
    }

private:
    // The field's bits after the action: a modifier key's own bit is set on its press, cleared on its
    // release, as kitty does.
    int modifierBits() const {
        int bits = 0;
        if (isDown("Left Shift") || isDown("Right Shift")) bits |= 1;
        if (isDown("Left Alt") || isDown("Right Alt")) bits |= 2;
        if (isDown("Left Ctrl") || isDown("Right Ctrl")) bits |= 4;
        if (isDown("Left Windows") || isDown("Right Windows")) bits |= 8;
        if (caps_) bits |= 64;
        if (num_) bits |= 128;
        return bits;
    }
    terminal::TerminalInputDecoder decoder_{terminal::KeyboardProtocol::Kitty};
};

// A browser: KeyboardEvent.code, repeat, getModifierState's three locks, KeyboardEvent.key as a real
// browser gives it (the keypad's characters, the shifted ones).
class BrowserPath final : public KeyPath {
public:
    void act(const Action& action, KeySink& out) override {
        follow(action);
        if (action.kind == Action::Kind::KeyboardLost) {
            keyboard_.releaseAll(out);
            return;
        }
        const BoardKey& key = boardKey(action.key);
        const LockStates locks{kAllLocks,
                               static_cast<console::ShiftFlags>((caps_ ? console::shift::kCapsLock : 0) |
                                                                (num_ ? console::shift::kNumLock : 0) |
                                                                (scroll_ ? console::shift::kScrollLock : 0))};
        const bool isUp = action.kind == Action::Kind::Up;
        keyboard_.event({key.browser, isUp ? web::KeyEventType::Up : web::KeyEventType::Down,
                         !isUp && repeat_, locks, isUp ? U'\0' : browserKey(key.name, held())},
                        out);
    }

private:
    web::BrowserKeyboard keyboard_;
};

// The Windows console: a key record for every down (again while held: the console's auto-repeat) and up,
// with the modifiers, the locks and the E0 mark in its control key state, and the uChar a real console
// gives (control characters with Ctrl); a lost focus. The records are the ones Windows' layouts make:
// some keys change their virtual key (and Pause its scan code) while a modifier is held, and the system
// keeps Print Screen's presses, handing the console only the release.
class WindowsPath final : public KeyPath {
public:
    void act(const Action& action, KeySink& out) override {
        follow(action);
        if (action.kind == Action::Kind::KeyboardLost) {
            input_.focusLost(out);
            return;
        }
        const BoardKey& key = boardKey(action.key);
        const bool pressed = action.kind == Action::Kind::Down;
        windows::KeyRecord record;
        record.keyDown = pressed;
        record.virtualKeyCode = key.windows.virtualKey;
        std::uint16_t scan = key.windows.scan;
        const bool ctrl = isDown("Left Ctrl") || isDown("Right Ctrl");
        const bool shiftOrAlt =
            isDown("Left Shift") || isDown("Right Shift") || isDown("Left Alt") || isDown("Right Alt");
        if (key.name == "Print Screen") {
            if (pressed) return;
            if (isDown("Left Alt") || isDown("Right Alt")) scan = 0x54;  // SysRq
        } else if (key.name == "Pause" && ctrl) {
            record.virtualKeyCode = windows::virtual_key::kCancel;
            scan = 0xE046;
        } else if (key.name == "Num Lock" && ctrl) {
            record.virtualKeyCode = windows::virtual_key::kPause;
        } else if (key.name == "Scroll Lock" && ctrl) {
            record.virtualKeyCode = windows::virtual_key::kCancel;
        } else if (key.name == "keypad *" && shiftOrAlt) {
            record.virtualKeyCode = windows::virtual_key::kSnapshot;
        }
        record.virtualScanCode = scan & 0xFF;
        record.character = pressed ? consoleCharacter(key.name, held()) : u'\0';
        record.controlKeyState = controlKeyState() | (scan > 0xFF ? windows::control_key::kEnhancedKey : 0);
        input_.record(record, out);
    }
    // A character sent with no key (an on-screen keyboard, a remote tool): VK_PACKET, scan code 0, the
    // character in the down and the up.
    void typeWithNoKey(char16_t character, KeySink& out) {
        for (const bool pressed : {true, false}) {
            windows::KeyRecord record;
            record.keyDown = pressed;
            record.virtualKeyCode = windows::virtual_key::kPacket;
            record.character = character;
            record.controlKeyState = controlKeyState();
            input_.record(record, out);
        }
    }

private:
    std::uint32_t controlKeyState() const {
        namespace ck = windows::control_key;
        std::uint32_t state = 0;
        if (isDown("Left Shift") || isDown("Right Shift")) state |= ck::kShiftPressed;
        if (isDown("Left Ctrl")) state |= ck::kLeftCtrlPressed;
        if (isDown("Right Ctrl")) state |= ck::kRightCtrlPressed;
        if (isDown("Left Alt")) state |= ck::kLeftAltPressed;
        if (isDown("Right Alt")) state |= ck::kRightAltPressed;
        if (caps_) state |= ck::kCapsLockOn;
        if (num_) state |= ck::kNumLockOn;
        if (scroll_) state |= ck::kScrollLockOn;
        return state;
    }
    windows::KeyRecordInput input_;
};

struct Column {
    const char* name;
    std::unique_ptr<KeyPath> (*make)();
};
const Column kColumns[] = {
    {"kitty", [] { return std::unique_ptr<KeyPath>(new KittyPath); }},
    {"browser", [] { return std::unique_ptr<KeyPath>(new BrowserPath); }},
    {"Windows console", [] { return std::unique_ptr<KeyPath>(new WindowsPath); }},
};

// What each column hands the keyboard for the actions: scan bytes, and characters typed on their keys.
std::vector<std::string> throughEveryPath(const std::vector<Action>& actions) {
    std::vector<std::string> logs;
    for (const Column& column : kColumns) {
        const std::unique_ptr<KeyPath> path = column.make();
        KeyLog log;
        for (const Action& action : actions) path->act(action, log);
        logs.push_back(log.seen());
    }
    return logs;
}

TEST(KeyPaths, EveryKeyOfTheBoardGivesTheSameBytesOnEveryPath) {
    std::set<std::string> seen;
    for (const BoardKey& key : kBoard) {
        const std::vector<std::string> logs = throughEveryPath({down(key.name), up(key.name)});
        for (std::size_t i = 1; i < logs.size(); ++i)
            EXPECT_EQ(logs[i], logs[0])
                << key.name << ": " << kColumns[i].name << " against " << kColumns[0].name;
        EXPECT_NE(logs[0], "(nothing)") << key.name;
        EXPECT_TRUE(seen.insert(logs[0]).second) << key.name << " gives what another key gives: " << logs[0];
    }
}

TEST(KeyPaths, ChordsLocksPauseAndPrintScreenGiveTheSameBytesOnEveryPath) {
    struct Row {
        const char* name;
        std::vector<Action> actions;
        std::string bytes;
        // Where the Windows console's records differ from the keyboard's (Windows keeps Print Screen's
        // presses for itself), what its column gives instead.
        std::optional<std::string> windowsBytes = std::nullopt;
    };
    const Row rows[] = {
        {"a held key repeats its make", {down("A"), down("A"), down("A"), up("A")}, "1E 1E 1E 9E "},
        {"Shift with a letter", {down("Left Shift"), down("A"), up("A"), up("Left Shift")}, "2A 1E 9E AA "},
        {"Ctrl+Alt+Delete",
         {down("Left Ctrl"), down("Left Alt"), down("Delete"), up("Delete"), up("Left Alt"), up("Left Ctrl")},
         "1D 38 E0 53 E0 D3 B8 9D "},
        {"the right-hand modifiers",
         {down("Right Ctrl"), down("Right Alt"), down("Right Shift"), up("Right Shift"), up("Right Alt"),
          up("Right Ctrl")},
         "E0 1D E0 38 36 B6 E0 B8 E0 9D "},
        {"both Shifts, the left let go first",
         {down("Left Shift"), down("Right Shift"), up("Left Shift"), up("Right Shift")},
         "2A 36 AA B6 "},
        {"Caps Lock, then a letter",
         {down("Caps Lock"), up("Caps Lock"), down("A"), up("A")},
         "3A BA 1E 9E "},
        {"Num Lock, then keypad 8",
         {down("Num Lock"), up("Num Lock"), down("keypad 8"), up("keypad 8")},
         "45 C5 48 C8 "},
        {"Scroll Lock twice",
         {down("Scroll Lock"), up("Scroll Lock"), down("Scroll Lock"), up("Scroll Lock")},
         "46 C6 46 C6 "},
        {"Pause: six bytes at the press, none held or at the release",
         {down("Pause"), down("Pause"), up("Pause")},
         "E1 1D 45 E1 9D C5 "},
        {"Ctrl+Pause is Break",
         {down("Left Ctrl"), down("Pause"), up("Pause"), up("Left Ctrl")},
         "1D E0 46 E0 C6 9D "},
        {"Print Screen alone", {down("Print Screen"), up("Print Screen")}, "E0 2A E0 37 E0 B7 E0 AA "},
        {"Print Screen repeated",
         {down("Print Screen"), down("Print Screen"), up("Print Screen")},
         "E0 2A E0 37 E0 2A E0 37 E0 B7 E0 AA ",
         "E0 2A E0 37 E0 B7 E0 AA "},
        {"Shift+Print Screen",
         {down("Right Shift"), down("Print Screen"), up("Print Screen"), up("Right Shift")},
         "36 E0 37 E0 B7 B6 "},
        {"Ctrl+Print Screen, released before Ctrl",
         {down("Left Ctrl"), down("Print Screen"), up("Print Screen"), up("Left Ctrl")},
         "1D E0 37 E0 B7 9D "},
        {"Ctrl+Print Screen, released after Ctrl",
         {down("Left Ctrl"), down("Print Screen"), up("Left Ctrl"), up("Print Screen")},
         "1D E0 37 9D E0 B7 ",
         "1D 9D E0 2A E0 37 E0 B7 E0 AA "},
        {"Ctrl+Num Lock is the PC's pause chord",
         {down("Left Ctrl"), down("Num Lock"), up("Num Lock"), up("Left Ctrl")},
         "1D 45 C5 9D "},
        {"Ctrl+Num Lock, released after Ctrl",
         {down("Right Ctrl"), down("Num Lock"), up("Right Ctrl"), up("Num Lock")},
         "E0 1D 45 E0 9D C5 "},
        {"Ctrl+Scroll Lock, which the PC takes for Break",
         {down("Left Ctrl"), down("Scroll Lock"), up("Scroll Lock"), up("Left Ctrl")},
         "1D 46 C6 9D "},
        {"Shift+keypad *",
         {down("Left Shift"), down("keypad *"), up("keypad *"), up("Left Shift")},
         "2A 37 B7 AA "},
        {"Alt+keypad *",
         {down("Left Alt"), down("keypad *"), up("keypad *"), up("Left Alt")},
         "38 37 B7 B8 "},
        {"Ctrl+keypad *",
         {down("Left Ctrl"), down("keypad *"), up("keypad *"), up("Left Ctrl")},
         "1D 37 B7 9D "},
        {"Alt+Print Screen is SysRq",
         {down("Left Alt"), down("Print Screen"), up("Print Screen"), up("Left Alt")},
         "38 54 D4 B8 "},
        {"Ctrl+Backspace",
         {down("Left Ctrl"), down("Backspace"), up("Backspace"), up("Left Ctrl")},
         "1D 0E 8E 9D "},
        {"Ctrl+[", {down("Right Ctrl"), down("["), up("["), up("Right Ctrl")}, "E0 1D 1A 9A E0 9D "},
        {"Ctrl+Enter", {down("Left Ctrl"), down("Enter"), up("Enter"), up("Left Ctrl")}, "1D 1C 9C 9D "},
        {"Alt with a letter", {down("Left Alt"), down("F"), up("F"), up("Left Alt")}, "38 21 A1 B8 "},
        {"Shift with a digit", {down("Left Shift"), down("1"), up("1"), up("Left Shift")}, "2A 02 82 AA "},
        {"Shift with '/'", {down("Right Shift"), down("/"), up("/"), up("Right Shift")}, "36 35 B5 B6 "},
        {"Num Lock, then the keypad's characters",
         {down("Num Lock"), up("Num Lock"), down("keypad 7"), up("keypad 7"), down("keypad *"),
          up("keypad *"), down("keypad ."), up("keypad ."), down("keypad /"), up("keypad /")},
         "45 C5 47 C7 37 B7 53 D3 E0 35 E0 B5 "},
        {"the keyboard lost while Ctrl+A is held: A first, then Ctrl",
         {down("Left Ctrl"), down("A"), lost(), up("A"), up("Left Ctrl")},
         "1D 1E 9E 9D "},
        {"the keyboard lost with Shift and an arrow held",
         {down("Left Shift"), down("Right Shift"), down("Left"), lost()},
         "2A 36 E0 4B E0 CB B6 AA "},
    };
    for (const Row& row : rows) {
        const std::vector<std::string> logs = throughEveryPath(row.actions);
        for (std::size_t i = 0; i < logs.size(); ++i) {
            const bool windows = std::string_view(kColumns[i].name) == "Windows console";
            EXPECT_EQ(logs[i], windows && row.windowsBytes ? *row.windowsBytes : row.bytes)
                << row.name << " through " << kColumns[i].name;
        }
    }
}

// On-screen keyboards and remote tools send characters with no key (VK_PACKET, scan code 0): the ones that
// are keys of the PC are those keys, the others characters typed with no key.
TEST(KeyPaths, CharactersSentWithNoKeyToTheWindowsConsole) {
    struct Row {
        char16_t character;
        const char* bytes;
    };
    const Row rows[] = {
        {0x1B, "01 81 "}, {u'\r', "1C 9C "},    {u'\t', "0F 8F "},
        {0x08, "0E 8E "}, {u'x', "U+0078/00 "}, {0x01, "(nothing)"},
    };
    for (const Row& row : rows) {
        WindowsPath path;
        KeyLog log;
        path.typeWithNoKey(row.character, log);
        EXPECT_EQ(log.seen(), row.bytes) << "U+" << std::hex << static_cast<int>(row.character);
    }
}

// What each path leaves in the console's keyboard buffer, read as the script side reads it: the chords
// whose characters a host reports as control characters buffer what the PC gives them.
TEST(KeyPaths, ControlChordsBufferWhatThePcGivesThemOnEveryPath) {
    struct Row {
        const char* name;
        std::vector<Action> actions;
        std::string buffered;
    };
    const Row rows[] = {
        {"Ctrl+Backspace", {down("Left Ctrl"), down("Backspace"), up("Backspace"), up("Left Ctrl")}, "7F "},
        {"Ctrl+A", {down("Left Ctrl"), down("A"), up("A"), up("Left Ctrl")}, "01 "},
        {"Ctrl+[", {down("Left Ctrl"), down("["), up("["), up("Left Ctrl")}, "1B "},
        {"keypad *", {down("keypad *"), up("keypad *")}, "2A "},
        {"Shift with 8", {down("Left Shift"), down("8"), up("8"), up("Left Shift")}, "2A "},
    };
    for (const Row& row : rows) {
        for (const Column& column : kColumns) {
            console::testing::ConsoleUnderTest t;
            ConsoleKeys sink(t.keyboard());
            const std::unique_ptr<KeyPath> path = column.make();
            for (const Action& action : row.actions) path->act(action, sink);
            std::string buffered;
            for (console::KeyString key = t.keyboard().readKey(); !key.empty(); key = t.keyboard().readKey())
                buffered += testing::hex(std::span(key.bytes.data(), key.length));
            EXPECT_EQ(buffered, row.buffered) << row.name << " through " << column.name;
        }
    }
}

}  // namespace
}  // namespace brumeda::host

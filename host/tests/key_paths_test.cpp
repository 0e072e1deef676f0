// One physical keyboard, every host's way of reporting it: the same presses and releases through each
// back end's key translation give the keyboard the same bytes. A column is one host's path; a row of the
// board names a key the way each host does. Hosts that report every press and release (the browser)
// and terminals that report modifiers in every key's report (kitty) meet here. Another host joins with one
// more field in the board (its name for each key) and one more column (a KeyPath that reports the actions
// as that host would).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/tests/key_log.hpp"
#include "terminal/terminal_input_decoder.hpp"
#include "web/browser_keyboard.hpp"

namespace brumeda::host {
namespace {

using testing::KeyLog;

// A key of the 105-key (ISO, US layout) keyboard as each host names it.
struct BoardKey {
    std::string_view name;
    // KeyboardEvent.code, and KeyboardEvent.key where the PC's US layout types something else on the key.
    std::string_view browser;
    char32_t browserTyped;
    // kitty's report: its number and final ('u', '~', or the letter of `CSI 1;m X`).
    std::uint32_t kittyNumber;
    char kittyFinal;
};

// clang-format off
constexpr BoardKey kBoard[] = {
    {"Escape", "Escape", 0, 27, 'u'},
    {"F1", "F1", 0, 1, 'P'}, {"F2", "F2", 0, 1, 'Q'}, {"F3", "F3", 0, 13, '~'}, {"F4", "F4", 0, 1, 'S'},
    {"F5", "F5", 0, 15, '~'}, {"F6", "F6", 0, 17, '~'}, {"F7", "F7", 0, 18, '~'}, {"F8", "F8", 0, 19, '~'},
    {"F9", "F9", 0, 20, '~'}, {"F10", "F10", 0, 21, '~'}, {"F11", "F11", 0, 23, '~'}, {"F12", "F12", 0, 24, '~'},
    {"Print Screen", "PrintScreen", 0, 57361, 'u'}, {"Scroll Lock", "ScrollLock", 0, 57359, 'u'},
    {"Pause", "Pause", 0, 57362, 'u'},
    {"`", "Backquote", 0, '`', 'u'}, {"1", "Digit1", 0, '1', 'u'}, {"2", "Digit2", 0, '2', 'u'},
    {"3", "Digit3", 0, '3', 'u'}, {"4", "Digit4", 0, '4', 'u'}, {"5", "Digit5", 0, '5', 'u'},
    {"6", "Digit6", 0, '6', 'u'}, {"7", "Digit7", 0, '7', 'u'}, {"8", "Digit8", 0, '8', 'u'},
    {"9", "Digit9", 0, '9', 'u'}, {"0", "Digit0", 0, '0', 'u'}, {"-", "Minus", 0, '-', 'u'},
    {"=", "Equal", 0, '=', 'u'}, {"Backspace", "Backspace", 0, 127, 'u'},
    {"Tab", "Tab", 0, 9, 'u'}, {"Q", "KeyQ", 0, 'q', 'u'}, {"W", "KeyW", 0, 'w', 'u'}, {"E", "KeyE", 0, 'e', 'u'},
    {"R", "KeyR", 0, 'r', 'u'}, {"T", "KeyT", 0, 't', 'u'}, {"Y", "KeyY", 0, 'y', 'u'}, {"U", "KeyU", 0, 'u', 'u'},
    {"I", "KeyI", 0, 'i', 'u'}, {"O", "KeyO", 0, 'o', 'u'}, {"P", "KeyP", 0, 'p', 'u'},
    {"[", "BracketLeft", 0, '[', 'u'}, {"]", "BracketRight", 0, ']', 'u'}, {"\\", "Backslash", 0, '\\', 'u'},
    {"Caps Lock", "CapsLock", 0, 57358, 'u'}, {"A", "KeyA", 0, 'a', 'u'}, {"S", "KeyS", 0, 's', 'u'},
    {"D", "KeyD", 0, 'd', 'u'}, {"F", "KeyF", 0, 'f', 'u'}, {"G", "KeyG", 0, 'g', 'u'}, {"H", "KeyH", 0, 'h', 'u'},
    {"J", "KeyJ", 0, 'j', 'u'}, {"K", "KeyK", 0, 'k', 'u'}, {"L", "KeyL", 0, 'l', 'u'},
    {";", "Semicolon", 0, ';', 'u'}, {"'", "Quote", 0, '\'', 'u'}, {"Enter", "Enter", 0, 13, 'u'},
    {"Left Shift", "ShiftLeft", 0, 57441, 'u'}, {"102nd key", "IntlBackslash", U'<', '<', 'u'},
    {"Z", "KeyZ", 0, 'z', 'u'}, {"X", "KeyX", 0, 'x', 'u'}, {"C", "KeyC", 0, 'c', 'u'}, {"V", "KeyV", 0, 'v', 'u'},
    {"B", "KeyB", 0, 'b', 'u'}, {"N", "KeyN", 0, 'n', 'u'}, {"M", "KeyM", 0, 'm', 'u'},
    {",", "Comma", 0, ',', 'u'}, {".", "Period", 0, '.', 'u'}, {"/", "Slash", 0, '/', 'u'},
    {"Right Shift", "ShiftRight", 0, 57447, 'u'},
    {"Left Ctrl", "ControlLeft", 0, 57442, 'u'}, {"Left Windows", "MetaLeft", 0, 57444, 'u'},
    {"Left Alt", "AltLeft", 0, 57443, 'u'}, {"Space", "Space", 0, ' ', 'u'}, {"Right Alt", "AltRight", 0, 57449, 'u'},
    {"Right Windows", "MetaRight", 0, 57450, 'u'}, {"Menu", "ContextMenu", 0, 57363, 'u'},
    {"Right Ctrl", "ControlRight", 0, 57448, 'u'},
    {"Insert", "Insert", 0, 2, '~'}, {"Home", "Home", 0, 1, 'H'}, {"Page Up", "PageUp", 0, 5, '~'},
    {"Delete", "Delete", 0, 3, '~'}, {"End", "End", 0, 1, 'F'}, {"Page Down", "PageDown", 0, 6, '~'},
    {"Up", "ArrowUp", 0, 1, 'A'}, {"Left", "ArrowLeft", 0, 1, 'D'}, {"Down", "ArrowDown", 0, 1, 'B'},
    {"Right", "ArrowRight", 0, 1, 'C'},
    {"Num Lock", "NumLock", 0, 57360, 'u'}, {"keypad /", "NumpadDivide", 0, 57410, 'u'},
    {"keypad *", "NumpadMultiply", 0, 57411, 'u'}, {"keypad -", "NumpadSubtract", 0, 57412, 'u'},
    {"keypad 7", "Numpad7", 0, 57406, 'u'}, {"keypad 8", "Numpad8", 0, 57407, 'u'},
    {"keypad 9", "Numpad9", 0, 57408, 'u'}, {"keypad +", "NumpadAdd", 0, 57413, 'u'},
    {"keypad 4", "Numpad4", 0, 57403, 'u'}, {"keypad 5", "Numpad5", 0, 57404, 'u'},
    {"keypad 6", "Numpad6", 0, 57405, 'u'}, {"keypad 1", "Numpad1", 0, 57400, 'u'},
    {"keypad 2", "Numpad2", 0, 57401, 'u'}, {"keypad 3", "Numpad3", 0, 57402, 'u'},
    {"keypad Enter", "NumpadEnter", 0, 57414, 'u'}, {"keypad 0", "Numpad0", 0, 57399, 'u'},
    {"keypad .", "NumpadDecimal", 0, 57409, 'u'},
};
// clang-format on
static_assert(std::size(kBoard) == 105);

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

// A browser: KeyboardEvent.code, repeat, getModifierState's three locks, KeyboardEvent.key.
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
                         !isUp && repeat_, locks, isUp ? U'\0' : key.browserTyped},
                        out);
    }

private:
    web::BrowserKeyboard keyboard_;
};

struct Column {
    const char* name;
    std::unique_ptr<KeyPath> (*make)();
};
const Column kColumns[] = {
    {"kitty", [] { return std::unique_ptr<KeyPath>(new KittyPath); }},
    {"browser", [] { return std::unique_ptr<KeyPath>(new BrowserPath); }},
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

void expectEveryPathGives(const std::string& name, const std::vector<Action>& actions,
                          const std::string& expected) {
    const std::vector<std::string> logs = throughEveryPath(actions);
    for (std::size_t i = 0; i < logs.size(); ++i)
        EXPECT_EQ(logs[i], expected) << name << " through " << kColumns[i].name;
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
         "E0 2A E0 37 E0 2A E0 37 E0 B7 E0 AA "},
        {"Shift+Print Screen",
         {down("Right Shift"), down("Print Screen"), up("Print Screen"), up("Right Shift")},
         "36 E0 37 E0 B7 B6 "},
        {"Ctrl+Print Screen, released after Ctrl",
         {down("Left Ctrl"), down("Print Screen"), up("Left Ctrl"), up("Print Screen")},
         "1D E0 37 9D E0 B7 "},
        {"Alt+Print Screen is SysRq",
         {down("Left Alt"), down("Print Screen"), up("Print Screen"), up("Left Alt")},
         "38 54 D4 B8 "},
        {"the keyboard lost while Ctrl+A is held: A first, then Ctrl",
         {down("Left Ctrl"), down("A"), lost(), up("A"), up("Left Ctrl")},
         "1D 1E 9E 9D "},
        {"the keyboard lost with Shift and an arrow held",
         {down("Left Shift"), down("Right Shift"), down("Left"), lost()},
         "2A 36 E0 4B E0 CB B6 AA "},
    };
    for (const Row& row : rows) expectEveryPathGives(row.name, row.actions, row.bytes);
}

}  // namespace
}  // namespace brumeda::host

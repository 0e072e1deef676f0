#include "web/browser_keyboard.hpp"

#include <iterator>

#include "console/scan_codes.hpp"
#include "host/own_character.hpp"

namespace brumeda::web {

namespace {

namespace scan = console::scan;
using host::grey;
using host::Key;
using host::kPauseKey;
using host::kPrintScreenKey;
using host::plain;

// One row of the table. Both lookups scan from the top and take the first match, so where two
// names share a key the preferred one must come first.
struct CodeKey {
    std::string_view code;
    Key key;
};

// KeyboardEvent.code values with the set-1 code of the key at that position on a US 102-key PC keyboard.
// Codes for keys the PC never had (media keys, the Japanese and Korean keys, Fn, keypad =) are absent.
// clang-format off
constexpr CodeKey kKeys[] = {
    {"Escape", plain(scan::kEscape)}, {"Digit1", plain(scan::k1)}, {"Digit2", plain(scan::k2)},
    {"Digit3", plain(scan::k3)}, {"Digit4", plain(scan::k4)}, {"Digit5", plain(scan::k5)},
    {"Digit6", plain(scan::k6)}, {"Digit7", plain(scan::k7)}, {"Digit8", plain(scan::k8)},
    {"Digit9", plain(scan::k9)}, {"Digit0", plain(scan::k0)}, {"Minus", plain(scan::kMinus)},
    {"Equal", plain(scan::kEquals)}, {"Backspace", plain(scan::kBackspace)}, {"Tab", plain(scan::kTab)},
    {"KeyQ", plain(scan::kQ)}, {"KeyW", plain(scan::kW)}, {"KeyE", plain(scan::kE)},
    {"KeyR", plain(scan::kR)}, {"KeyT", plain(scan::kT)}, {"KeyY", plain(scan::kY)},
    {"KeyU", plain(scan::kU)}, {"KeyI", plain(scan::kI)}, {"KeyO", plain(scan::kO)},
    {"KeyP", plain(scan::kP)}, {"BracketLeft", plain(scan::kLeftBracket)},
    {"BracketRight", plain(scan::kRightBracket)}, {"Enter", plain(scan::kEnter)},
    {"ControlLeft", plain(scan::kCtrl)}, {"KeyA", plain(scan::kA)}, {"KeyS", plain(scan::kS)},
    {"KeyD", plain(scan::kD)}, {"KeyF", plain(scan::kF)}, {"KeyG", plain(scan::kG)},
    {"KeyH", plain(scan::kH)}, {"KeyJ", plain(scan::kJ)}, {"KeyK", plain(scan::kK)},
    {"KeyL", plain(scan::kL)}, {"Semicolon", plain(scan::kSemicolon)}, {"Quote", plain(scan::kApostrophe)},
    {"Backquote", plain(scan::kGrave)}, {"ShiftLeft", plain(scan::kLeftShift)},
    {"Backslash", plain(scan::kBackslash)}, {"KeyZ", plain(scan::kZ)}, {"KeyX", plain(scan::kX)},
    {"KeyC", plain(scan::kC)}, {"KeyV", plain(scan::kV)}, {"KeyB", plain(scan::kB)},
    {"KeyN", plain(scan::kN)}, {"KeyM", plain(scan::kM)}, {"Comma", plain(scan::kComma)},
    {"Period", plain(scan::kPeriod)}, {"Slash", plain(scan::kSlash)},
    {"ShiftRight", plain(scan::kRightShift)}, {"NumpadMultiply", plain(scan::kKeypadStar)},
    {"AltLeft", plain(scan::kAlt)}, {"Space", plain(scan::kSpace)}, {"CapsLock", plain(scan::kCapsLock)},
    {"F1", plain(scan::kF1)}, {"F2", plain(scan::kF2)}, {"F3", plain(scan::kF3)}, {"F4", plain(scan::kF4)},
    {"F5", plain(scan::kF5)}, {"F6", plain(scan::kF6)}, {"F7", plain(scan::kF7)}, {"F8", plain(scan::kF8)},
    {"F9", plain(scan::kF9)}, {"F10", plain(scan::kF10)}, {"NumLock", plain(scan::kNumLock)},
    {"ScrollLock", plain(scan::kScrollLock)}, {"Numpad7", plain(scan::kKeypad7)},
    {"Numpad8", plain(scan::kKeypad8)}, {"Numpad9", plain(scan::kKeypad9)},
    {"NumpadSubtract", plain(scan::kKeypadMinus)}, {"Numpad4", plain(scan::kKeypad4)},
    {"Numpad5", plain(scan::kKeypad5)}, {"Numpad6", plain(scan::kKeypad6)},
    {"NumpadAdd", plain(scan::kKeypadPlus)}, {"Numpad1", plain(scan::kKeypad1)},
    {"Numpad2", plain(scan::kKeypad2)}, {"Numpad3", plain(scan::kKeypad3)},
    {"Numpad0", plain(scan::kKeypad0)}, {"NumpadDecimal", plain(scan::kKeypadPeriod)},
    {"IntlBackslash", plain(scan::k102nd)}, {"F11", plain(scan::kF11)}, {"F12", plain(scan::kF12)},
    // The grey keys, after E0.
    {"NumpadEnter", grey(scan::kKeypadEnter)}, {"ControlRight", grey(scan::kRightCtrl)},
    {"NumpadDivide", grey(scan::kKeypadSlash)}, {"AltRight", grey(scan::kRightAlt)},
    {"Home", grey(scan::kHome)}, {"ArrowUp", grey(scan::kUp)}, {"PageUp", grey(scan::kPageUp)},
    {"ArrowLeft", grey(scan::kLeft)}, {"ArrowRight", grey(scan::kRight)}, {"End", grey(scan::kEnd)},
    {"ArrowDown", grey(scan::kDown)}, {"PageDown", grey(scan::kPageDown)}, {"Insert", grey(scan::kInsert)},
    {"Delete", grey(scan::kDelete)}, {"MetaLeft", grey(scan::kLeftWindows)},
    {"MetaRight", grey(scan::kRightWindows)}, {"ContextMenu", grey(scan::kMenu)},
    // Older names some browsers still give the two Windows keys.
    {"OSLeft", grey(scan::kLeftWindows)}, {"OSRight", grey(scan::kRightWindows)},
    {"PrintScreen", kPrintScreenKey}, {"Pause", kPauseKey},
};
// clang-format on

const CodeKey* entryOf(std::string_view code) {
    // An event without a code matches no row, so the scan is skipped.
    if (code.empty()) return nullptr;
    for (const CodeKey& entry : kKeys)
        if (entry.code == code) return &entry;
    return nullptr;
}

// Whether a keydown with Alt types a character of the layout's own, by the host's own-character rule
// with the chord as the console will take it: AltGr (or Ctrl with Alt, as Windows reports it) types the
// layout's characters, and any character beyond the US layout is typed whatever the chord.
bool typesOwnCharacter(const KeyChord& chord) {
    const bool altGr = chord.altGraph || (chord.ctrl && chord.alt);
    return host::ownCharacter(pcKeyOf(chord.code).value_or(host::kNoKey), chord.typed, chord.shift,
                              host::isCommandChord(chord.ctrl, chord.alt, altGr)) != 0;
}

// The modifiers a rule's codes are taken with.
enum class With : std::uint8_t {
    Anything,
    Command,               // ⌘ held
    NothingOrShift,        // no Ctrl, Alt or ⌘ (AltGr on its own is typing)
    Ctrl,                  // Ctrl, perhaps with Shift, without Alt
    CtrlWithoutSelection,  // as Ctrl, with nothing selected in the page
    TypingWithAlt,         // AltGr, Option or Ctrl with Alt typing a character, as the console will take it
};

struct OwnerRule {
    std::string_view codes;  // KeyboardEvent.code values, space-separated; "*" is every code
    With with;
    KeyOwner owner;
};

// Whose each keydown is: the first rule that matches decides. Chords no rule gives the magazine are the
// browser's, Ctrl+W, Ctrl+T, Ctrl+Tab, Alt+F4 and the like among them (those never reach a page at all).
// clang-format off
constexpr OwnerRule kOwnerRules[] = {
    // Moving the focus, the developer tools, full screen, and all of ⌘ (never a PC key).
    {"Tab F6 F11 F12 MetaLeft MetaRight OSLeft OSRight", With::Anything,             KeyOwner::Browser},
    {"*",                                                With::Command,              KeyOwner::Browser},
    {"ControlLeft ControlRight AltLeft AltRight",        With::Anything,             KeyOwner::HeldBack},
    // Every key alone and with Shift (F5 too: the farewell on the menu).
    {"*",                                                With::NothingOrShift,       KeyOwner::Magazine},
    // Shift joining a held Ctrl or Alt waits with it.
    {"ShiftLeft ShiftRight",                             With::Anything,             KeyOwner::HeldBack},
    {"F1 F2 F3 F4 F5",                                   With::Anything,             KeyOwner::Magazine},
    // Pause, Break, printer echo, and keypad * with Ctrl.
    {"Pause NumLock PrintScreen NumpadMultiply",         With::Ctrl,                 KeyOwner::Magazine},
    {"KeyC",                                             With::CtrlWithoutSelection, KeyOwner::Magazine},
    {"*",                                                With::TypingWithAlt,        KeyOwner::Magazine},
    {"*",                                                With::Anything,             KeyOwner::Browser},
};
// clang-format on

bool namesCode(std::string_view codes, std::string_view code) {
    if (codes == "*") return true;
    while (!codes.empty()) {
        const std::size_t end = codes.find(' ');
        if (codes.substr(0, end) == code) return true;
        if (end == std::string_view::npos) break;
        codes.remove_prefix(end + 1);
    }
    return false;
}

bool takenWith(With with, const KeyChord& chord) {
    switch (with) {
        case With::Anything:
            return true;
        case With::Command:
            return chord.meta;
        case With::NothingOrShift:
            return !chord.ctrl && !chord.alt && !chord.meta;
        case With::Ctrl:
            return chord.ctrl && !chord.alt && !chord.meta;
        case With::CtrlWithoutSelection:
            return chord.ctrl && !chord.alt && !chord.meta && !chord.selection;
        case With::TypingWithAlt:
            return (chord.alt || chord.altGraph) && !chord.meta && typesOwnCharacter(chord);
    }
    return false;
}

}  // namespace

KeyOwner ownerOf(const KeyChord& chord) {
    for (const OwnerRule& rule : kOwnerRules)
        if (namesCode(rule.codes, chord.code) && takenWith(rule.with, chord)) return rule.owner;
    return KeyOwner::Browser;
}

std::optional<Key> pcKeyOf(std::string_view code) {
    const CodeKey* entry = entryOf(code);
    return entry ? std::optional<Key>(entry->key) : std::nullopt;
}

// The first row wins: grey 0x5B answers MetaLeft, not the later OSLeft with the same key.
std::optional<std::string_view> browserCodeOf(std::uint8_t code, bool grey) {
    for (const CodeKey& entry : kKeys) {
        // Pause is passed over because it sends a sequence of its own, so no single code, with or
        // without E0, names it.
        if (entry.key.code != code || entry.key.kind == Key::Kind::Pause) continue;
        // Any kind other than Plain counts as grey here, which is how Print Screen is found with
        // grey true. Numpad8 and ArrowUp share code 0x48, and only this test tells them apart.
        if ((entry.key.kind == Key::Kind::Plain) != grey) return entry.code;
    }
    return std::nullopt;
}

// A code that names no PC key is never held.
bool BrowserKeyboard::held(std::string_view code) const {
    const std::optional<Key> key = pcKeyOf(code);
    return key && synthesiser_.isHeld(*key);
}

bool BrowserKeyboard::event(const BrowserKeyEvent& event, host::KeySink& out) {
    if (event.locks) out.lockStates(*event.locks);
    const std::optional<Key> key = pcKeyOf(event.code);
    if (event.type == KeyEventType::Up) {
        if (key) synthesiser_.up(*key, out);
        return key.has_value();
    }
    // What the key typed, where the PC would not type the same on it (a dead key's nothing among them).
    const char32_t character = host::ownCharacter(key.value_or(host::kNoKey), event.typed,
                                                  synthesiser_.familyHeld(host::modifier::kShift),
                                                  host::commandChordHeld(synthesiser_));
    if (!key) {
        if (character == 0) return false;
        synthesiser_.down(host::kNoKey, out, character);
        return true;
    }
    synthesiser_.down(*key, out, character);
    return true;
}

}  // namespace brumeda::web

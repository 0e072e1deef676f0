#include "web/browser_keyboard.hpp"

#include <iterator>

#include "console/scan_codes.hpp"

namespace brumeda::web {

namespace {

namespace scan = console::scan;

enum class Kind : std::uint8_t { Plain, Grey, PrintScreen, Pause };

struct PcKey {
    std::string_view code;
    scan::Code scan;
    Kind kind = Kind::Plain;
};

// KeyboardEvent.code values with the set-1 code of the key at that position on a US 102-key PC keyboard.
// Codes for keys the PC never had (media keys, the Japanese and Korean keys, Fn, keypad =) are absent.
// clang-format off
constexpr PcKey kKeys[] = {
    {"Escape", scan::kEscape},
    {"Digit1", scan::k1}, {"Digit2", scan::k2}, {"Digit3", scan::k3}, {"Digit4", scan::k4},
    {"Digit5", scan::k5}, {"Digit6", scan::k6}, {"Digit7", scan::k7}, {"Digit8", scan::k8},
    {"Digit9", scan::k9}, {"Digit0", scan::k0},
    {"Minus", scan::kMinus}, {"Equal", scan::kEquals}, {"Backspace", scan::kBackspace}, {"Tab", scan::kTab},
    {"KeyQ", scan::kQ}, {"KeyW", scan::kW}, {"KeyE", scan::kE}, {"KeyR", scan::kR}, {"KeyT", scan::kT},
    {"KeyY", scan::kY}, {"KeyU", scan::kU}, {"KeyI", scan::kI}, {"KeyO", scan::kO}, {"KeyP", scan::kP},
    {"BracketLeft", scan::kLeftBracket}, {"BracketRight", scan::kRightBracket}, {"Enter", scan::kEnter},
    {"ControlLeft", scan::kCtrl},
    {"KeyA", scan::kA}, {"KeyS", scan::kS}, {"KeyD", scan::kD}, {"KeyF", scan::kF}, {"KeyG", scan::kG},
    {"KeyH", scan::kH}, {"KeyJ", scan::kJ}, {"KeyK", scan::kK}, {"KeyL", scan::kL},
    {"Semicolon", scan::kSemicolon}, {"Quote", scan::kApostrophe}, {"Backquote", scan::kGrave},
    {"ShiftLeft", scan::kLeftShift}, {"Backslash", scan::kBackslash},
    {"KeyZ", scan::kZ}, {"KeyX", scan::kX}, {"KeyC", scan::kC}, {"KeyV", scan::kV}, {"KeyB", scan::kB},
    {"KeyN", scan::kN}, {"KeyM", scan::kM},
    {"Comma", scan::kComma}, {"Period", scan::kPeriod}, {"Slash", scan::kSlash},
    {"ShiftRight", scan::kRightShift}, {"NumpadMultiply", scan::kKeypadStar}, {"AltLeft", scan::kAlt},
    {"Space", scan::kSpace}, {"CapsLock", scan::kCapsLock},
    {"F1", scan::kF1}, {"F2", scan::kF2}, {"F3", scan::kF3}, {"F4", scan::kF4}, {"F5", scan::kF5},
    {"F6", scan::kF6}, {"F7", scan::kF7}, {"F8", scan::kF8}, {"F9", scan::kF9}, {"F10", scan::kF10},
    {"NumLock", scan::kNumLock}, {"ScrollLock", scan::kScrollLock},
    {"Numpad7", scan::kKeypad7}, {"Numpad8", scan::kKeypad8}, {"Numpad9", scan::kKeypad9},
    {"NumpadSubtract", scan::kKeypadMinus},
    {"Numpad4", scan::kKeypad4}, {"Numpad5", scan::kKeypad5}, {"Numpad6", scan::kKeypad6},
    {"NumpadAdd", scan::kKeypadPlus},
    {"Numpad1", scan::kKeypad1}, {"Numpad2", scan::kKeypad2}, {"Numpad3", scan::kKeypad3},
    {"Numpad0", scan::kKeypad0}, {"NumpadDecimal", scan::kKeypadPeriod},
    {"IntlBackslash", scan::k102nd},
    {"F11", scan::kF11}, {"F12", scan::kF12},
    // The grey keys, after E0.
    {"NumpadEnter", scan::kKeypadEnter, Kind::Grey}, {"ControlRight", scan::kRightCtrl, Kind::Grey},
    {"NumpadDivide", scan::kKeypadSlash, Kind::Grey}, {"AltRight", scan::kRightAlt, Kind::Grey},
    {"Home", scan::kHome, Kind::Grey}, {"ArrowUp", scan::kUp, Kind::Grey},
    {"PageUp", scan::kPageUp, Kind::Grey}, {"ArrowLeft", scan::kLeft, Kind::Grey},
    {"ArrowRight", scan::kRight, Kind::Grey}, {"End", scan::kEnd, Kind::Grey},
    {"ArrowDown", scan::kDown, Kind::Grey}, {"PageDown", scan::kPageDown, Kind::Grey},
    {"Insert", scan::kInsert, Kind::Grey}, {"Delete", scan::kDelete, Kind::Grey},
    {"MetaLeft", scan::kLeftWindows, Kind::Grey}, {"MetaRight", scan::kRightWindows, Kind::Grey},
    {"ContextMenu", scan::kMenu, Kind::Grey},
    // Older names some browsers still give the two Windows keys.
    {"OSLeft", scan::kLeftWindows, Kind::Grey}, {"OSRight", scan::kRightWindows, Kind::Grey},
    {"PrintScreen", scan::kPrintScreen, Kind::PrintScreen},
    {"Pause", scan::kPauseSecond, Kind::Pause},
};
// clang-format on
static_assert(std::size(kKeys) <= kMaxPcKeys);

std::optional<std::size_t> indexOf(std::string_view code) {
    if (code.empty()) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        if (kKeys[i].code == code) return i;
    return std::nullopt;
}

// The code the fake shift of Print Screen's plain form uses, after E0.
constexpr scan::Code kFakeLeftShift = scan::kLeftShift;

}  // namespace

std::optional<std::string_view> browserCodeOf(std::uint8_t scan, bool grey) {
    for (const PcKey& key : kKeys) {
        if (key.scan != scan || key.kind == Kind::Pause) continue;
        if ((key.kind == Kind::Plain && !grey) || (key.kind != Kind::Plain && grey)) return key.code;
    }
    return std::nullopt;
}

bool BrowserKeyboard::held(std::string_view code) const {
    const auto index = indexOf(code);
    return index && held_.test(*index);
}

bool BrowserKeyboard::anyHeld(std::initializer_list<std::string_view> codes) const {
    for (std::string_view code : codes)
        if (held(code)) return true;
    return false;
}

Translation BrowserKeyboard::translate(const BrowserKeyEvent& event) {
    Translation out;
    const auto index = indexOf(event.code);
    const bool down = event.type == KeyEventType::Down;

    if (locksPending_ && event.locks) {
        LockStates locks = *event.locks;
        // A lock key's own press reports the state after it toggles, and the console toggles it again on
        // the make: start from the state before the press.
        if (index && down && !held_.test(*index)) {
            if (event.code == "CapsLock") locks.capsLock = !locks.capsLock;
            if (event.code == "NumLock") locks.numLock = !locks.numLock;
            if (event.code == "ScrollLock") locks.scrollLock = !locks.scrollLock;
        }
        out.locks = locks;
        locksPending_ = false;
    }
    // Beyond ASCII: no key of the US layout types it, whichever key the reader's layout put it on.
    const bool typesCharacter = down && event.typed > 0x7E && (!index || kKeys[*index].kind == Kind::Plain);
    if (!index) {
        if (typesCharacter) {
            out.character = event.typed;
            out.pcKey = true;
        }
        return out;
    }
    out.pcKey = true;
    const PcKey& key = kKeys[*index];
    ScanBytes& bytes = out.bytes;
    if (typesCharacter) {
        held_.set(*index);
        out.character = event.typed;
        out.characterMake = key.scan;
        return out;
    }

    if (key.kind == Kind::Pause) {
        // All six bytes at the press, none at the release; held Pause does not repeat.
        if (!down || event.repeat) return out;
        if (anyHeld({"ControlLeft", "ControlRight"})) {
            for (scan::Code b :
                 {scan::kPrefixE0, scan::kBreak, scan::kPrefixE0, scan::released(scan::kBreak)})
                bytes.push(b);
        } else {
            for (scan::Code b : {scan::kPrefixE1, scan::kPauseFirst, scan::kPauseSecond, scan::kPrefixE1,
                                 scan::released(scan::kPauseFirst), scan::released(scan::kPauseSecond)})
                bytes.push(b);
        }
        return out;
    }

    if (!down) {
        if (!held_.test(*index))
            return out;  // never seen pressed: a release would count as a press in a pause
        held_.reset(*index);
    } else if (!held_.test(*index)) {
        held_.set(*index);
        if (key.kind == Kind::PrintScreen) {
            printForm_ = anyHeld({"AltLeft", "AltRight"}) ? PrintForm::SysRq
                         : anyHeld({"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight"})
                             ? PrintForm::Modified
                             : PrintForm::Plain;
        }
    }

    if (key.kind == Kind::PrintScreen) {
        switch (printForm_) {
            case PrintForm::SysRq:
                bytes.push(down ? scan::kSysRq : scan::released(scan::kSysRq));
                break;
            case PrintForm::Modified:
                bytes.push(scan::kPrefixE0);
                bytes.push(down ? scan::kPrintScreen : scan::released(scan::kPrintScreen));
                break;
            case PrintForm::Plain:
                if (down) {
                    for (scan::Code b :
                         {scan::kPrefixE0, kFakeLeftShift, scan::kPrefixE0, scan::kPrintScreen})
                        bytes.push(b);
                } else {
                    for (scan::Code b : {scan::kPrefixE0, scan::released(scan::kPrintScreen), scan::kPrefixE0,
                                         scan::released(kFakeLeftShift)})
                        bytes.push(b);
                }
                break;
        }
        return out;
    }

    if (key.kind == Kind::Grey) bytes.push(scan::kPrefixE0);
    bytes.push(down ? key.scan : scan::released(key.scan));
    return out;
}

ScanBytes BrowserKeyboard::releaseAll() {
    ScanBytes bytes;
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        if (!held_.test(i)) continue;
        const Translation release =
            translate(BrowserKeyEvent{kKeys[i].code, KeyEventType::Up, false, std::nullopt, 0});
        for (std::uint8_t b : release.bytes.view()) bytes.push(b);
    }
    locksPending_ = true;
    return bytes;
}

}  // namespace brumeda::web

#include "terminal/key_forms.hpp"

#include <array>
#include <cstddef>

namespace brumeda::terminal {

namespace {

using modifier::kCtrl;
using modifier::kShift;
using I = Introducer;

constexpr Key kUp = grey(scan::kUp), kDown = grey(scan::kDown), kRight = grey(scan::kRight),
              kLeft = grey(scan::kLeft), kHome = grey(scan::kHome), kEnd = grey(scan::kEnd),
              kInsert = grey(scan::kInsert), kDelete = grey(scan::kDelete), kPageUp = grey(scan::kPageUp),
              kPageDown = grey(scan::kPageDown);
constexpr Key kKeypad5 = plain(scan::kKeypad5);
constexpr Key kKeypadEnter = grey(scan::kKeypadEnter), kKeypadSlash = grey(scan::kKeypadSlash);
constexpr Key kF1 = plain(scan::kF1), kF2 = plain(scan::kF2), kF3 = plain(scan::kF3), kF4 = plain(scan::kF4),
              kF5 = plain(scan::kF5), kF6 = plain(scan::kF6), kF7 = plain(scan::kF7), kF8 = plain(scan::kF8),
              kF9 = plain(scan::kF9), kF10 = plain(scan::kF10), kF11 = plain(scan::kF11),
              kF12 = plain(scan::kF12);

// The CSI letter finals are listed once: xterm's and kitty's `CSI 1 ; m X` (bare when unmodified),
// the Linux console's and rxvt's parameterless forms, SS3 in every variant, and the `~` codes of xterm,
// the VT220 and rxvt.
constexpr KeyForm kForms[] = {
    // xterm and kitty letter forms; kitty adds event types.
    {I::Csi, 'A', kLetterForm, kUp, 0, false},
    {I::Csi, 'B', kLetterForm, kDown, 0, false},
    {I::Csi, 'C', kLetterForm, kRight, 0, false},
    {I::Csi, 'D', kLetterForm, kLeft, 0, false},
    {I::Csi, 'E', kLetterForm, kKeypad5, 0, false},
    {I::Csi, 'F', kLetterForm, kEnd, 0, false},
    {I::Csi, 'H', kLetterForm, kHome, 0, false},
    {I::Csi, 'P', kLetterForm, kF1, 0, false},
    {I::Csi, 'Q', kLetterForm, kF2, 0, false},
    {I::Csi, 'R', kLetterForm, kF3, 0, false},  // the shape of a cursor position report too
    {I::Csi, 'S', kLetterForm, kF4, 0, false},
    {I::Csi, 'Z', kLetterForm, plain(scan::kTab), kShift, true},  // back-tab
    // The Linux console's keypad 5 and rxvt's Shift+arrows.
    {I::Csi, 'G', kBare, kKeypad5, 0, true},
    {I::Csi, 'a', kBare, kUp, kShift, true},
    {I::Csi, 'b', kBare, kDown, kShift, true},
    {I::Csi, 'c', kBare, kRight, kShift, true},
    {I::Csi, 'd', kBare, kLeft, kShift, true},
    // `CSI n ~`: VT220 and rxvt Home/End (1, 4 and 7, 8), editing keys, function keys.
    {I::Csi, '~', 1, kHome, 0, false},
    {I::Csi, '~', 7, kHome, 0, false},
    {I::Csi, '~', 2, kInsert, 0, false},
    {I::Csi, '~', 3, kDelete, 0, false},
    {I::Csi, '~', 4, kEnd, 0, false},
    {I::Csi, '~', 8, kEnd, 0, false},
    {I::Csi, '~', 5, kPageUp, 0, false},
    {I::Csi, '~', 6, kPageDown, 0, false},
    {I::Csi, '~', 11, kF1, 0, false},
    {I::Csi, '~', 12, kF2, 0, false},
    {I::Csi, '~', 13, kF3, 0, false},
    {I::Csi, '~', 14, kF4, 0, false},
    {I::Csi, '~', 15, kF5, 0, false},
    {I::Csi, '~', 17, kF6, 0, false},
    {I::Csi, '~', 18, kF7, 0, false},
    {I::Csi, '~', 19, kF8, 0, false},
    {I::Csi, '~', 20, kF9, 0, false},
    {I::Csi, '~', 21, kF10, 0, false},
    {I::Csi, '~', 23, kF11, 0, false},
    {I::Csi, '~', 24, kF12, 0, false},
    // The VT220's F13-F20, which rxvt and the Linux console send for Shift+F3 to Shift+F10.
    {I::Csi, '~', 25, kF3, kShift, false},
    {I::Csi, '~', 26, kF4, kShift, false},
    {I::Csi, '~', 28, kF5, kShift, false},
    {I::Csi, '~', 29, kF6, kShift, false},
    {I::Csi, '~', 31, kF7, kShift, false},
    {I::Csi, '~', 32, kF8, kShift, false},
    {I::Csi, '~', 33, kF9, kShift, false},
    {I::Csi, '~', 34, kF10, kShift, false},
    {I::Csi, '~', 57427, kKeypad5, 0, false},  // kitty's KP_BEGIN
    // SS3: F1-F4, application cursor keys, the keypad in application mode (xterm and VT220), rxvt's
    // Ctrl+arrows. Some xterm configurations put the modifier before the final.
    {I::Ss3, 'P', kAnyNumber, kF1, 0, true},
    {I::Ss3, 'Q', kAnyNumber, kF2, 0, true},
    {I::Ss3, 'R', kAnyNumber, kF3, 0, true},
    {I::Ss3, 'S', kAnyNumber, kF4, 0, true},
    {I::Ss3, 'A', kAnyNumber, kUp, 0, true},
    {I::Ss3, 'B', kAnyNumber, kDown, 0, true},
    {I::Ss3, 'C', kAnyNumber, kRight, 0, true},
    {I::Ss3, 'D', kAnyNumber, kLeft, 0, true},
    {I::Ss3, 'H', kAnyNumber, kHome, 0, true},
    {I::Ss3, 'F', kAnyNumber, kEnd, 0, true},
    {I::Ss3, 'E', kAnyNumber, kKeypad5, 0, true},
    {I::Ss3, 'u', kAnyNumber, kKeypad5, 0, true},
    {I::Ss3, 'M', kAnyNumber, kKeypadEnter, 0, true},
    {I::Ss3, 'j', kAnyNumber, plain(scan::kKeypadStar), 0, true},
    {I::Ss3, 'k', kAnyNumber, plain(scan::kKeypadPlus), 0, true},
    {I::Ss3, 'm', kAnyNumber, plain(scan::kKeypadMinus), 0, true},
    {I::Ss3, 'o', kAnyNumber, kKeypadSlash, 0, true},
    {I::Ss3, 'n', kAnyNumber, plain(scan::kKeypadPeriod), 0, true},
    {I::Ss3, 'p', kAnyNumber, plain(scan::kKeypad0), 0, true},
    {I::Ss3, 'q', kAnyNumber, plain(scan::kKeypad1), 0, true},
    {I::Ss3, 'r', kAnyNumber, plain(scan::kKeypad2), 0, true},
    {I::Ss3, 's', kAnyNumber, plain(scan::kKeypad3), 0, true},
    {I::Ss3, 't', kAnyNumber, plain(scan::kKeypad4), 0, true},
    {I::Ss3, 'v', kAnyNumber, plain(scan::kKeypad6), 0, true},
    {I::Ss3, 'w', kAnyNumber, plain(scan::kKeypad7), 0, true},
    {I::Ss3, 'x', kAnyNumber, plain(scan::kKeypad8), 0, true},
    {I::Ss3, 'y', kAnyNumber, plain(scan::kKeypad9), 0, true},
    {I::Ss3, 'a', kAnyNumber, kUp, kCtrl, true},
    {I::Ss3, 'b', kAnyNumber, kDown, kCtrl, true},
    {I::Ss3, 'c', kAnyNumber, kRight, kCtrl, true},
    {I::Ss3, 'd', kAnyNumber, kLeft, kCtrl, true},
    // The Linux console's F1-F5: ESC [ [ A to E.
    {I::LinuxFunction, 'A', kBare, kF1, 0, true},
    {I::LinuxFunction, 'B', kBare, kF2, 0, true},
    {I::LinuxFunction, 'C', kBare, kF3, 0, true},
    {I::LinuxFunction, 'D', kBare, kF4, 0, true},
    {I::LinuxFunction, 'E', kBare, kF5, 0, true},
};

struct RxvtSuffix {
    std::uint8_t final;
    std::uint8_t mods;
};
constexpr RxvtSuffix kRxvtSuffixes[] = {{'$', kShift}, {'^', kCtrl}, {'@', kShift | kCtrl}};

struct KittyCode {
    std::uint32_t code;
    Key key;
};
constexpr KittyCode kKittyCodes[] = {
    {9, plain(scan::kTab)},
    {13, plain(scan::kEnter)},
    {27, plain(scan::kEscape)},
    {60, plain(scan::k102nd)},  // '<': no US key types it unshifted; the 102nd key does on most layouts
    {127, plain(scan::kBackspace)},
    {57358, plain(scan::kCapsLock)},
    {57359, plain(scan::kScrollLock)},
    {57360, plain(scan::kNumLock)},
    {57361, kPrintScreenKey},
    {57362, kPauseKey},
    {57363, grey(scan::kMenu)},
    {57399, plain(scan::kKeypad0)},  // KP_0 to KP_9
    {57400, plain(scan::kKeypad1)},
    {57401, plain(scan::kKeypad2)},
    {57402, plain(scan::kKeypad3)},
    {57403, plain(scan::kKeypad4)},
    {57404, plain(scan::kKeypad5)},
    {57405, plain(scan::kKeypad6)},
    {57406, plain(scan::kKeypad7)},
    {57407, plain(scan::kKeypad8)},
    {57408, plain(scan::kKeypad9)},
    {57409, plain(scan::kKeypadPeriod)},  // KP_DECIMAL
    {57410, kKeypadSlash},
    {57411, plain(scan::kKeypadStar)},
    {57412, plain(scan::kKeypadMinus)},
    {57413, plain(scan::kKeypadPlus)},
    {57414, kKeypadEnter},
    {57416, plain(scan::kKeypadPeriod)},  // KP_SEPARATOR: the decimal key on layouts that type a comma there
    {57417, plain(scan::kKeypad4)},       // KP_LEFT, RIGHT, UP, DOWN
    {57418, plain(scan::kKeypad6)},
    {57419, plain(scan::kKeypad8)},
    {57420, plain(scan::kKeypad2)},
    {57421, plain(scan::kKeypad9)},  // KP_PAGE_UP, PAGE_DOWN, HOME, END, INSERT, DELETE, BEGIN
    {57422, plain(scan::kKeypad3)},
    {57423, plain(scan::kKeypad7)},
    {57424, plain(scan::kKeypad1)},
    {57425, plain(scan::kKeypad0)},
    {57426, plain(scan::kKeypadPeriod)},
    {57427, kKeypad5},
    {57441, plain(scan::kLeftShift)},
    {57442, plain(scan::kCtrl)},
    {57443, plain(scan::kAlt)},
    {57444, grey(scan::kLeftWindows)},  // LEFT_SUPER
    {57447, plain(scan::kRightShift)},
    {57448, grey(scan::kRightCtrl)},
    {57449, grey(scan::kRightAlt)},
    {57450, grey(scan::kRightWindows)},  // RIGHT_SUPER
    {kKittyAltGr, grey(scan::kRightAlt)},
};

// Control bytes that are not simply Ctrl with a letter.
struct ControlByte {
    std::uint8_t byte;
    TypedKey typed;
};
constexpr ControlByte kControlBytes[] = {
    {0x00, {plain(scan::k2), kCtrl}},  // Ctrl+2 (Ctrl+@ on the US layout)
    {0x08, {plain(scan::kBackspace), 0}},
    {0x09, {plain(scan::kTab), 0}},
    {0x0A, {plain(scan::kEnter), 0}},
    {0x0D, {plain(scan::kEnter), 0}},
    {0x1B, {plain(scan::kEscape), 0}},
    {0x1C, {plain(scan::kBackslash), kCtrl}},
    {0x1D, {plain(scan::kRightBracket), kCtrl}},
    {0x1E, {plain(scan::k6), kCtrl}},
    {0x1F, {plain(scan::kMinus), kCtrl}},
    {0x7F, {plain(scan::kBackspace), 0}},
};

}  // namespace

const KeyForm* findForm(Introducer introducer, std::uint8_t final, std::uint32_t number) {
    for (const KeyForm& form : kForms) {
        if (form.introducer != introducer || form.final != final) continue;
        if (form.number == number || form.number == kAnyNumber) return &form;
        // A letter form's parameters are optional: bare, it is the same key unmodified.
        if (form.number == kLetterForm && number == kBare) return &form;
    }
    return nullptr;
}

std::optional<std::uint8_t> rxvtSuffixMods(std::uint8_t final) {
    for (const RxvtSuffix& suffix : kRxvtSuffixes)
        if (suffix.final == final) return suffix.mods;
    return std::nullopt;
}

Key kittyKey(std::uint32_t code) {
    for (const KittyCode& k : kKittyCodes)
        if (k.code == code) return k.key;
    return usKeyFor(code).key;  // letters, digits, punctuation; shifted characters name the same key
}

TypedKey legacyByteKey(std::uint8_t b) {
    for (const ControlByte& control : kControlBytes)
        if (control.byte == b) return control.typed;
    if (b >= 0x01 && b <= 0x1A) return {usKeyFor(static_cast<std::uint32_t>('a' + b - 1)).key, kCtrl};
    return usKeyFor(b);
}

}  // namespace brumeda::terminal

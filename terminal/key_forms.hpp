// What terminals send for each PC key, as data: the CSI, SS3 and Linux console sequences, kitty's key
// codes, the bytes of legacy control keys and the US layout's printable characters.
#pragma once

#include <cstdint>
#include <optional>

#include "host/pc_key.hpp"
#include "host/us_layout.hpp"
#include "terminal/sequence_reader.hpp"

namespace brumeda::terminal {

namespace scan = console::scan;
using host::grey;
using host::Key;
using host::kNoKey;
using host::kPauseKey;
using host::kPrintScreenKey;
using host::plain;
using host::TypedKey;
using host::usKeyFor;
namespace modifier = host::modifier;

// The modifiers field of a terminal's key report: 1 + bits (xterm and kitty agree on Shift 1, Alt 2,
// Ctrl 4); 0 or absent means none. Super (8) names the Windows keys' state, which no PC flag keeps.
constexpr std::uint8_t modifiersOf(std::uint32_t field) {
    return static_cast<std::uint8_t>((field >= 1 ? field - 1 : 0) & modifier::kMask);
}

// kitty reports Caps Lock (64) and Num Lock (128) in the same field of every key's report; it has no bit
// for Scroll Lock.
constexpr host::LockStates kittyLocksOf(std::uint32_t field) {
    const std::uint32_t bits = field >= 1 ? field - 1 : 0;
    return host::LockStates{console::shift::kCapsLock | console::shift::kNumLock,
                            static_cast<console::ShiftFlags>(((bits & 64) ? console::shift::kCapsLock : 0) |
                                                             ((bits & 128) ? console::shift::kNumLock : 0))};
}

// kitty's ISO_LEVEL3_SHIFT: AltGr, the PC's Right Alt.
inline constexpr std::uint32_t kKittyAltGr = 57453;

// The first parameter a form's row asks for, besides the number of a `CSI n ~` code.
inline constexpr std::uint32_t kLetterForm = 0xFFFF'FFFE;  // "1" or nothing, then the modifiers field
inline constexpr std::uint32_t kBare = 0xFFFF'FFFF;        // no parameters at all
inline constexpr std::uint32_t kAnyNumber = 0xFFFF'FFFD;   // SS3: any parameters, the last one the modifiers

// One sequence a terminal sends for a key. With `tap` the terminal never reports the key's release, so
// the key is pressed and released at once, whatever the protocol.
struct KeyForm {
    Introducer introducer;
    std::uint8_t final;
    std::uint32_t number;
    Key key;
    std::uint8_t
        impliedMods;  // modifiers the form stands for by itself (rxvt's Shift+arrows, F13 as Shift+F3)
    bool tap;
};

// The row for a sequence, or null. `number` is the tilde code for `~`, else kLetterForm or kBare as the
// parameters look; SS3 rows match any number.
const KeyForm* findForm(Introducer introducer, std::uint8_t final, std::uint32_t number);

// rxvt's modified editing and function keys: `CSI n $` Shift, `CSI n ^` Ctrl, `CSI n @` Ctrl+Shift, with
// the numbers of the `~` forms. Nothing for any other final.
std::optional<std::uint8_t> rxvtSuffixMods(std::uint8_t final);

// kitty's key codes (the unshifted key); letters, digits and punctuation go by the US layout, and '<',
// which no US key types unshifted, is the 102nd key's.
Key kittyKey(std::uint32_t code);

// A byte outside any sequence, as a legacy terminal means it (control bytes are Ctrl with a key).
TypedKey legacyByteKey(std::uint8_t byte);

}  // namespace brumeda::terminal

// One physical key of the PC keyboard as the terminal decoder's parts name it, and the modifier bits in the
// terminal's own encoding (xterm and kitty agree on them: the field carries 1 + bits).
#pragma once

#include <cstdint>

#include "console/scan_codes.hpp"

namespace brumeda::terminal {

namespace scan = console::scan;

// A key of the PC-101 keyboard, or one of the two keys that send odd byte strings.
struct Key {
    enum class Kind : std::uint8_t { None, Plain, Extended, PrintScreen, Pause };
    Kind kind = Kind::None;
    scan::Code code = 0;  // set-1 make code, without the E0 prefix
    friend constexpr bool operator==(Key, Key) = default;
};

constexpr Key plain(scan::Code code) { return Key{Key::Kind::Plain, code}; }
constexpr Key grey(scan::Code code) { return Key{Key::Kind::Extended, code}; }
inline constexpr Key kNoKey{};
inline constexpr Key kPrintScreenKey{Key::Kind::PrintScreen, scan::kPrintScreen};
inline constexpr Key kPauseKey{Key::Kind::Pause, scan::kNumLock};

// Modifier bits of a terminal's key report. Meta/super (8) and the lock bits have no PC key here.
namespace modifier {
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kCtrl = 4;
inline constexpr std::uint8_t kMask = kShift | kAlt | kCtrl;
// The bits of a modifiers field (1 + bits; 0 or absent means none) that name PC keys.
constexpr std::uint8_t fromField(std::uint32_t field) {
    return static_cast<std::uint8_t>((field >= 1 ? field - 1 : 0) & kMask);
}
}  // namespace modifier

// A press, a typematic repeat or a release, numbered as kitty numbers them.
enum class KeyEvent : std::uint8_t { Press = 1, Repeat = 2, Release = 3 };

}  // namespace brumeda::terminal

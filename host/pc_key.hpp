// The keyboard every back end speaks to the synthesiser: one physical key of the PC keyboard, the modifier
// bits of a key report, press/repeat/release, and the lock states a host keyboard reports.
#pragma once

#include <cstdint>

#include "console/scan_codes.hpp"
#include "console/shift_flags.hpp"

namespace brumeda::host {

namespace scan = console::scan;

// A key of the PC keyboard (the 101/102 keys, and the Windows and menu keys after them), or one of the two
// keys that send odd byte strings.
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

// The modifiers a key report says are down, one bit per family (either key of it).
namespace modifier {
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kCtrl = 4;
inline constexpr std::uint8_t kMask = kShift | kAlt | kCtrl;
}  // namespace modifier

// A press, a typematic repeat or a release, numbered as kitty numbers them.
enum class KeyEvent : std::uint8_t { Press = 1, Repeat = 2, Release = 3 };

// What a dead key's press types: nothing by itself (the character it composes comes with the next key),
// though its make and break reach the keyboard like any key's. U+FFFF is no character at all.
inline constexpr char32_t kTypesNothing = 0xFFFF;

// Caps Lock, Num Lock and Scroll Lock (console::shift bits) as a host keyboard reports them: `reported`
// names the locks the host reports, `on` those of them that are on. A reported lock is the host's from
// then on: the PC keyboard takes its state as given, and the lock key's press no longer toggles it.
struct LockStates {
    console::ShiftFlags reported = 0;
    console::ShiftFlags on = 0;
    friend constexpr bool operator==(LockStates, LockStates) = default;
};

inline constexpr console::ShiftFlags kAllLocks =
    console::shift::kCapsLock | console::shift::kNumLock | console::shift::kScrollLock;

}  // namespace brumeda::host

// The shift flags byte the keyboard firmware keeps (which modifiers are held, which locks are on), and
// the ShiftState a keystroke carries, made from it at arrival. One set of names for both bytes.
#pragma once

#include <cstdint>

namespace brumeda::console {

using ShiftFlags = std::uint8_t;
// The flags at a keystroke's arrival: both Shift bits set when either Shift is down, Scroll Lock and
// Insert masked out, and bit 7 marking an extended keystroke.
using ShiftState = std::uint8_t;

namespace shift {
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kShift = kRightShift | kLeftShift;  // either Shift; a ShiftState sets both
inline constexpr std::uint8_t kCtrl = 0x04;
inline constexpr std::uint8_t kAlt = 0x08;
inline constexpr std::uint8_t kScrollLock = 0x10;
inline constexpr std::uint8_t kNumLock = 0x20;
inline constexpr std::uint8_t kCapsLock = 0x40;
inline constexpr std::uint8_t kInsert = 0x80;    // in the flags byte only
inline constexpr std::uint8_t kExtended = 0x80;  // in a ShiftState only: the keystroke came after E0 or E1
}  // namespace shift

constexpr ShiftState shiftStateFrom(ShiftFlags flags, bool extended) {
    ShiftState state = flags & static_cast<std::uint8_t>(~(shift::kScrollLock | shift::kInsert));
    if (state & shift::kShift) state |= shift::kShift;
    if (extended) state |= shift::kExtended;
    return state;
}

}  // namespace brumeda::console

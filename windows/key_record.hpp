// The Windows console's key records, without <windows.h>: the fields of a KEY_EVENT_RECORD the keyboard
// needs, and their translation into the host's PC keys. A record carries the set-1 make code of the
// physical key, whether it went down or up, the E0 mark (ENHANCED_KEY), the character the reader's layout
// typed and the lock states, so the console reports every press and release as the PC's keyboard does.
// Pure: the platform copies the fields out of the real record and hands them here.
#pragma once

#include <cstdint>

#include "host/key_sink.hpp"
#include "host/pc_key.hpp"
#include "host/scan_code_synthesiser.hpp"

namespace brumeda::windows {

// The values of the console's own constants (wincon.h, winuser.h); the platform checks them against the
// real header.
namespace control_key {
inline constexpr std::uint32_t kRightAltPressed = 0x0001;
inline constexpr std::uint32_t kLeftAltPressed = 0x0002;
inline constexpr std::uint32_t kRightCtrlPressed = 0x0004;
inline constexpr std::uint32_t kLeftCtrlPressed = 0x0008;
inline constexpr std::uint32_t kShiftPressed = 0x0010;
inline constexpr std::uint32_t kNumLockOn = 0x0020;
inline constexpr std::uint32_t kScrollLockOn = 0x0040;
inline constexpr std::uint32_t kCapsLockOn = 0x0080;
inline constexpr std::uint32_t kEnhancedKey = 0x0100;
}  // namespace control_key

namespace virtual_key {
inline constexpr std::uint16_t kCancel = 0x03;  // Ctrl+Pause, which is Break
inline constexpr std::uint16_t kPause = 0x13;
inline constexpr std::uint16_t kSnapshot = 0x2C;  // Print Screen
inline constexpr std::uint16_t kNumLock = 0x90;
}  // namespace virtual_key

struct KeyRecord {
    bool keyDown = false;
    std::uint16_t repeatCount = 1;
    std::uint16_t virtualKeyCode = 0;
    std::uint16_t virtualScanCode = 0;
    char16_t character = 0;  // uChar.UnicodeChar: UTF-16, a surrogate pair in two records
    std::uint32_t controlKeyState = 0;
};

// The PC key a record is about: Pause and Print Screen by their virtual key (Windows reports Pause with
// Num Lock's scan code, and Print Screen's scan code alone would be keypad *), Num Lock plain whatever
// the E0 mark says (Windows marks it, the PC sends it without E0), the rest by scan code and the E0 mark.
// None for a record that names no key (a character pasted or sent without one).
host::Key pcKeyOf(const KeyRecord& record);

// The lock states every record reports.
host::LockStates lockStatesOf(const KeyRecord& record);

// Records in, the keyboard's bytes out: every key down (a press, or a repeat of a key held), every key up,
// the characters of the reader's layout that the US PC would not type on that key (ñ, á, €, German '+')
// buffered in place of what the PC would make of the key, and the lock states before each key.
class KeyRecordInput {
public:
    void record(const KeyRecord& record, host::KeySink& out);
    // The console window lost the keyboard: the keys held are let go, as fingers leave them.
    void focusLost(host::KeySink& out) { synthesiser_.releaseAll(out); }

private:
    // The character a down typed, once both halves of a surrogate pair are in.
    char32_t typedBy(const KeyRecord& record);

    host::ScanCodeSynthesiser synthesiser_;
    char16_t highSurrogate_ = 0;
};

}  // namespace brumeda::windows
